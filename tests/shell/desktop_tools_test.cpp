/*
 * Tests how the desktop tool launchers build their command lines from a RecordingShell whose
 * programsOnPath table answers each program lookup with a full path. Sound settings get a tab
 * flag. The card mixer is run inside the preferred terminal found, with alsamixer given a card
 * number or a device name. System information uses the preferred viewer found. When a program is
 * missing, the tool has empty arguments and names the package that provides it, and
 * StartDesktopTool then starts nothing and returns the tool's problem.
 */
#include "desktop_tools.h"
#include "recording_shell.h"

#include <gtest/gtest.h>

namespace tonquill {
namespace {

TEST(DesktopTools, SoundSettingsOpenAtTheirTab)
{
    // Output devices open tab 3 and input devices tab 4; the Default tab adds no flag at all.
    EXPECT_EQ(SoundSettingsTool(SoundSettingsTab::OutputDevices).arguments, QStringList({"pavucontrol", "--tab=3"}));
    EXPECT_EQ(SoundSettingsTool(SoundSettingsTab::InputDevices).arguments, QStringList({"pavucontrol", "--tab=4"}));
    EXPECT_EQ(SoundSettingsTool(SoundSettingsTab::Default).arguments, QStringList({"pavucontrol"}));
}

TEST(DesktopTools, CardMixerRunsInTheFirstTerminalFound)
{
    RecordingShell shell;
    // Both xterm and gnome-terminal are present, so the choice between them shows their order of
    // preference.
    shell.programsOnPath = {{"alsamixer", "/usr/bin/alsamixer"},
                            {"xterm", "/usr/bin/xterm"},
                            {"gnome-terminal", "/usr/bin/gnome-terminal"}};
    // gnome-terminal comes before xterm, and takes the program after "--".
    EXPECT_EQ(CardMixerTool(shell, "hw:2", CardMixerView::Capture).arguments,
              QStringList({"/usr/bin/gnome-terminal", "--", "/usr/bin/alsamixer", "-c", "2", "-V", "capture"}));
    // Once x-terminal-emulator is present it wins over gnome-terminal, and it takes the program
    // after "-e", like xterm.
    shell.programsOnPath.insert("x-terminal-emulator", "/usr/bin/x-terminal-emulator");
    EXPECT_EQ(CardMixerTool(shell, "hw:0", CardMixerView::Playback).arguments,
              QStringList({"/usr/bin/x-terminal-emulator", "-e", "/usr/bin/alsamixer", "-c", "0", "-V", "playback"}));
    // With no device and the Default view, alsamixer gets neither a device flag nor "-V".
    EXPECT_EQ(CardMixerTool(shell, QString(), CardMixerView::Default).arguments,
              QStringList({"/usr/bin/x-terminal-emulator", "-e", "/usr/bin/alsamixer"}));
}

// A mixer device's ALSA control device and what alsamixer is given to open
// it: a card by its own number, whatever the card numbers around it; any
// other device (a card the ALSA configuration defines) by its name.
TEST(DesktopTools, CardMixerOpensTheMixerDeviceItself)
{
    RecordingShell shell;
    shell.programsOnPath = {{"alsamixer", "/usr/bin/alsamixer"}, {"xterm", "/usr/bin/xterm"}};
    // Only "hw:" followed by digits alone becomes "-c N". A name, a CARD= form, a card with a
    // subdevice such as "hw:1,0", and even "-c" itself all go through "-D". An empty device adds
    // nothing.
    const struct {
        const char* device;
        QStringList arguments;
    } cases[] = {
        {"hw:0", {"-c", "0"}},
        {"hw:3", {"-c", "3"}},
        {"hw:12", {"-c", "12"}},
        {"radio", {"-D", "radio"}},
        {"hw:CARD=PCH", {"-D", "hw:CARD=PCH"}},
        {"hw:1,0", {"-D", "hw:1,0"}},
        {"-c", {"-D", "-c"}},
        {"", {}},
    };
    // Every case uses the Playback view, so each expected line ends in "-V playback".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(CardMixerTool(shell, c.device, CardMixerView::Playback).arguments,
                  QStringList({"/usr/bin/xterm", "-e", "/usr/bin/alsamixer"}) + c.arguments +
                      QStringList({"-V", "playback"}));
    }
}

TEST(DesktopTools, MissingMixerOrTerminalSaysWhichPackageBringsIt)
{
    RecordingShell shell;
    shell.programsOnPath = {{"xterm", "/usr/bin/xterm"}};
    // alsamixer is missing here, so the package asked for is alsa-utils, even though a terminal
    // exists.
    const DesktopTool noMixer = CardMixerTool(shell, "hw:0", CardMixerView::Playback);
    EXPECT_TRUE(noMixer.arguments.isEmpty());
    EXPECT_EQ(noMixer.package, QStringLiteral("alsa-utils"));

    // Now no terminal is found, and xterm is the package suggested.
    shell.programsOnPath = {{"alsamixer", "/usr/bin/alsamixer"}};
    const DesktopTool noTerminal = CardMixerTool(shell, "hw:0", CardMixerView::Playback);
    EXPECT_TRUE(noTerminal.arguments.isEmpty());
    EXPECT_EQ(noTerminal.package, QStringLiteral("xterm"));

    // Nothing is started for a tool that cannot run; the reason comes back.
    const ShellResult result = StartDesktopTool(shell, noTerminal, WindowStyle::NormalFocus);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, noTerminal.problem);
    EXPECT_TRUE(shell.startedPrograms.empty());
    // The message is the problem text, then "\r\r", then the install hint built from the package
    // name.
    EXPECT_EQ(ToolUnavailableMessage(noTerminal, result.error),
              QStringLiteral("Unable to start alsamixer: no terminal emulator was found to run it "
                             "in\r\rInstall the package \"xterm\" (for example: sudo apt-get "
                             "install xterm) and try again."));
}

TEST(DesktopTools, SystemInformationIsTheFirstViewerOnThePath)
{
    RecordingShell shell;
    // An empty table gives an empty path. Adding hardinfo next to kinfocenter shows that hardinfo
    // is preferred.
    EXPECT_TRUE(FindSystemInformationProgram(shell).isEmpty());
    shell.programsOnPath = {{"kinfocenter", "/usr/bin/kinfocenter"}};
    EXPECT_EQ(FindSystemInformationProgram(shell), QStringLiteral("/usr/bin/kinfocenter"));
    shell.programsOnPath.insert("hardinfo", "/usr/bin/hardinfo");
    EXPECT_EQ(FindSystemInformationProgram(shell), QStringLiteral("/usr/bin/hardinfo"));
}

} // namespace
} // namespace tonquill
