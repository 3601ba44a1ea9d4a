// The mixer elements of a test card and the file that holds them, shared by
// the test control plugin (which serves them to ALSA) and PrivateAlsaConfig
// (which lays them out and reads them back).
//
// The file holds one element per line, fields separated by tabs:
//   <element name> <kind I|B|E> <channels> <min> <max> <min dB> <max dB>
//   <values, blank separated> <items, '|' separated> <flags>
// dB limits are in 1/100 dB (both 0: no dB range), items only for kind E,
// flags "refuse" makes every write fail.
#ifndef TONQUILL_TESTS_ALSA_TEST_CARD_STATE_H
#define TONQUILL_TESTS_ALSA_TEST_CARD_STATE_H

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tonquill::test {

// One control element of a test card, by its full ALSA control name
// ("Master Playback Volume", "Capture Switch", "Input Source").
struct AlsaTestElement {
    enum class Kind { Integer, Boolean, Enumerated };
    std::string name;
    Kind kind = Kind::Integer;
    unsigned channels = 2;
    long min = 0; // Integer only
    long max = 0;
    long minCentiDb = 0; // both 0: no dB range
    long maxCentiDb = 0;
    std::vector<long> values;       // one per channel
    std::vector<std::string> items; // Enumerated only
    bool refuse = false;            // every write fails

    static AlsaTestElement Volume(std::string name, long max, long minCentiDb, long maxCentiDb, long value,
                                  unsigned channels = 2);
    static AlsaTestElement Switch(std::string name, bool on, unsigned channels = 2);
    static AlsaTestElement List(std::string name, std::vector<std::string> items, unsigned item);
};

// The parts of text between separators; a trailing separator ends an empty part.
inline std::vector<std::string> SplitFields(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Reads the elements of a state file; false when it cannot be read or a line
// is not an element.
inline bool ReadCardState(const std::string& path, std::vector<AlsaTestElement>& elements)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::vector<AlsaTestElement> read;
    std::string line;
    try {
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            const auto f = SplitFields(line, '\t');
            if (f.size() < 10)
                return false;
            AlsaTestElement e;
            e.name = f[0];
            e.kind = f[1] == "B"   ? AlsaTestElement::Kind::Boolean
                     : f[1] == "E" ? AlsaTestElement::Kind::Enumerated
                                   : AlsaTestElement::Kind::Integer;
            e.channels = static_cast<unsigned>(std::stoul(f[2]));
            e.min = std::stol(f[3]);
            e.max = std::stol(f[4]);
            e.minCentiDb = std::stol(f[5]);
            e.maxCentiDb = std::stol(f[6]);
            for (const auto& v : SplitFields(f[7], ' '))
                if (!v.empty())
                    e.values.push_back(std::stol(v));
            e.values.resize(e.channels, 0);
            if (!f[8].empty())
                e.items = SplitFields(f[8], '|');
            e.refuse = f[9] == "refuse";
            read.push_back(std::move(e));
        }
    } catch (const std::exception&) {
        return false; // a number that is not one
    }
    elements = std::move(read);
    return true;
}

// Writes the elements through a temporary file renamed over path, so that a
// reader never sees half a state; false when it cannot.
inline bool WriteCardState(const std::string& path, const std::vector<AlsaTestElement>& elements)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& e : elements) {
            const char kind = e.kind == AlsaTestElement::Kind::Boolean      ? 'B'
                              : e.kind == AlsaTestElement::Kind::Enumerated ? 'E'
                                                                            : 'I';
            out << e.name << '\t' << kind << '\t' << e.channels << '\t' << e.min << '\t' << e.max << '\t'
                << e.minCentiDb << '\t' << e.maxCentiDb << '\t';
            for (std::size_t i = 0; i < e.channels; ++i)
                out << (i ? " " : "") << (i < e.values.size() ? e.values[i] : 0);
            out << '\t';
            for (std::size_t i = 0; i < e.items.size(); ++i)
                out << (i ? "|" : "") << e.items[i];
            out << '\t' << (e.refuse ? "refuse" : "") << '\n';
        }
        out.close();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace tonquill::test

#endif
