// The settings store on a large hand-damaged file (1.7 MB: the real values
// among pasted junk, broken section heads, stray quotes and thousands of
// stray values): opening it and the reads the program makes at start before
// its first box, and one read on an open store.
#include "settings_store.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace tonquill {
namespace {

// Builds a damaged settings file of just over DamagedFileBytes in a temporary directory and times
// SettingsStore on it in two ways: opening a fresh store and making every start read, and one read
// on a store opened once. DamagedSettings writes the real sections first, then cycles through junk
// lines until the size is reached. StartReads gives the fixed list of section and name pairs that
// both benchmarks walk.
constexpr qsizetype DamagedFileBytes = 1'700'000;

QByteArray DamagedSettings()
{
    QByteArray text = "[SoundCard]\nOutput=alsa_output.pci.analog-stereo\nLineInput=alsa_input.pci.analog-stereo\n"
                      "SampleRate=2\nSize=24\nHighPass=50\n[Soundcard]\nOutputMixer=1,0,52428\nLineIn=1,0,30000\n"
                      "[Warnings]\nNeverSeeWarn=1\n[Preset]\nPresetName=Preset1\n"
                      "[Windows]\nfrmMain Left=3000\nfrmMain Top=1500\n";
    for (int p = 0; p < 6; ++p) {
        text += "[Preset" + QByteArray::number(p) + "]\nAttacktime=88\nHangTime=23\nOn=1\nManual Gain=30\nGateLevel=5\n";
        for (int b = 0; b < 10; ++b)
            text += "eq " + QByteArray::number(b) + "=0\n";
    }
    // A fixed seed gives the same stray values, and so the same file, on every run.
    std::mt19937 random(7);
    // The size is checked only after each whole line, so the file ends slightly past 1,700,000
    // bytes. Remainders 4 and 5 both fall to the default case, so stray values make up a third of
    // the junk lines.
    for (int i = 0; text.size() < DamagedFileBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 6) {
        case 0: text += "[Broken section " + n + "\n"; break;
        case 1: text += "this line has no equals sign " + n + "\n"; break;
        case 2: text += "Key" + n + "=\"unterminated quote " + n + "\n"; break;
        case 3: text += "[Junk" + n + "]\n"; break;
        default: text += "stray" + n + "=" + QByteArray::number(random()) + "\n"; break;
        }
    }
    return text;
}

// The reads of the start: placement, sample rate, preset name, devices and
// warnings, the last preset's values, the mixer states and the high-pass.
const std::vector<std::pair<const char*, const char*>>& StartReads()
{
    static const std::vector<std::pair<const char*, const char*>> reads = [] {
        std::vector<std::pair<const char*, const char*>> r = {
            {"Windows", "frmMain Left"}, {"Windows", "frmMain Top"}, {"SoundCard", "SampleRate"},
            {"Preset", "PresetName"},    {"SoundCard", "Output"},    {"SoundCard", "LineInput"},
            {"SoundCard", "Size"},       {"Warnings", "NeverSeeWarn"}};
        // The written file has no Bass or Treble keys, so those two reads get the default.
        static const char* const presetValues[] = {"Attacktime", "HangTime", "On",    "Manual Gain", "GateLevel",
                                                   "eq 0",       "eq 1",     "eq 2",  "eq 3",        "eq 4",
                                                   "eq 5",       "eq 6",     "eq 7",  "eq 8",        "eq 9",
                                                   "Bass",       "Treble"};
        for (const char* value : presetValues)
            r.emplace_back("Preset1", value);
        // Soundcard and SoundCard are separate sections in the written file, so the case of each
        // name here decides which one is read.
        r.insert(r.end(), {{"Soundcard", "OutputMixer"}, {"Soundcard", "LineIn"}, {"SoundCard", "HighPass"}});
        return r;
    }();
    return reads;
}

struct DamagedFile {
    DamagedFile()
    {
        QFile file(path);
        // Aborting on a short write keeps the benchmark from ever timing a truncated file.
        if (!file.open(QIODevice::WriteOnly) || file.write(DamagedSettings()) < DamagedFileBytes)
            std::abort();
    }
    // dir is declared before path, so path is built from an existing directory, and the
    // constructor body runs after both.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Tonquill.ini"));
};

void BM_SettingsOpenAndStartReads(benchmark::State& state)
{
    DamagedFile file;
    // A new store is built in each iteration, so opening and parsing the file is timed every time.
    for (auto _ : state) {
        SettingsStore store(file.path);
        for (const auto& [section, name] : StartReads())
            benchmark::DoNotOptimize(store.ReadSetting(QString::fromLatin1(section), QString::fromLatin1(name), ""));
    }
    // 8 fixed reads, 17 preset values and 3 more make 28 reads per iteration.
    state.counters["reads"] = static_cast<double>(StartReads().size());
}
BENCHMARK(BM_SettingsOpenAndStartReads)->Unit(benchmark::kMillisecond);

void BM_SettingsOneRead(benchmark::State& state)
{
    DamagedFile file;
    SettingsStore store(file.path);
    int i = 0;
    for (auto _ : state) {
        // i cycles through the 28 reads; the 29th iteration takes index 28 % 28 = 0, frmMain Left,
        // again.
        const auto& [section, name] = StartReads()[i++ % StartReads().size()];
        benchmark::DoNotOptimize(store.ReadSetting(QString::fromLatin1(section), QString::fromLatin1(name), ""));
    }
}
BENCHMARK(BM_SettingsOneRead)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tonquill

BENCHMARK_MAIN();
