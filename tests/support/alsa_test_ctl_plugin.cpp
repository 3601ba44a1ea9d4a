// A test-only ALSA control device (external "ctl" plugin, type
// tonquill_test): the mixer of a sound card whose elements live in a text
// file, so a test can lay out a card, let the program drive it through ALSA's
// own mixer calls, and read back what it did.
//
//   ctl.name {
//       type tonquill_test
//       state "/path/card.state"   # the elements, read and written through
//       name "Tonquill Test Card"  # the card's name
//   }
//
// The state file holds the elements (alsa_test_card_state.h); "refuse"
// makes every write fail with EIO. The file is read afresh at every call and
// rewritten after every change. "<state>.gone" makes every call fail with
// ENODEV and the elements' removal be announced, as an unplugged card does.
#include "alsa_test_card_state.h"
#include "alsa_test_plugin_config.h"

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Element = tonquill::test::AlsaTestElement;
using Kind = Element::Kind;

// Owned by the entry point until ALSA has the device, then freed by its close.
struct TestCtl {
    TestCtl() { ext.poll_fd = -1; }
    TestCtl(const TestCtl&) = delete;
    TestCtl& operator=(const TestCtl&) = delete;
    ~TestCtl()
    {
        if (ext.poll_fd >= 0)
            ::close(ext.poll_fd);
    }

    snd_ctl_ext_t ext{};
    std::string state;
    std::vector<Element> elements;
    std::size_t removed = 0; // removal events sent once the card is gone
};

bool Gone(const TestCtl* c)
{
    struct stat st;
    return ::stat((c->state + ".gone").c_str(), &st) == 0;
}

// Reads the state file; -ENODEV when the card is gone, -EIO when unreadable.
int Load(TestCtl* c)
{
    if (Gone(c))
        return -ENODEV;
    return tonquill::test::ReadCardState(c->state, c->elements) ? 0 : -EIO;
}

int Save(const TestCtl* c)
{
    return tonquill::test::WriteCardState(c->state, c->elements) ? 0 : -EIO;
}

TestCtl* Of(snd_ctl_ext_t* ext)
{
    return static_cast<TestCtl*>(ext->private_data);
}

// Loads the state and finds the element of a key (its line number).
int Find(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, Element** element)
{
    TestCtl* c = Of(ext);
    if (int r = Load(c); r < 0)
        return r;
    if (key >= c->elements.size())
        return -ENOENT;
    *element = &c->elements[key];
    return 0;
}

int ElemCount(snd_ctl_ext_t* ext)
{
    TestCtl* c = Of(ext);
    if (int r = Load(c); r < 0)
        return r;
    return static_cast<int>(c->elements.size());
}

int ElemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    TestCtl* c = Of(ext);
    if (offset >= c->elements.size())
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, c->elements[offset].name.c_str());
    return 0;
}

snd_ctl_ext_key_t FindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    TestCtl* c = Of(ext);
    unsigned numid = snd_ctl_elem_id_get_numid(id);
    if (numid > 0 && numid <= c->elements.size())
        return numid - 1;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (std::size_t i = 0; i < c->elements.size(); ++i)
        if (c->elements[i].name == name && snd_ctl_elem_id_get_index(id) == 0)
            return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc, unsigned int* count)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    *type = e->kind == Kind::Boolean      ? SND_CTL_ELEM_TYPE_BOOLEAN
            : e->kind == Kind::Enumerated ? SND_CTL_ELEM_TYPE_ENUMERATED
                                          : SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    if (e->kind == Kind::Integer && e->minCentiDb != e->maxCentiDb)
        *acc |= SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    *count = e->channels;
    return 0;
}

int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    *imin = e->kind == Kind::Boolean ? 0 : e->min;
    *imax = e->kind == Kind::Boolean ? 1 : e->max;
    *istep = 1;
    return 0;
}

int GetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    *items = static_cast<unsigned>(e->items.size());
    return 0;
}

int GetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item, char* name, size_t max)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    if (item >= e->items.size())
        return -EINVAL;
    std::snprintf(name, max, "%s", e->items[item].c_str());
    return 0;
}

template <typename Value>
int ReadValues(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, Value* values)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    for (unsigned i = 0; i < e->channels; ++i)
        values[i] = static_cast<Value>(e->values[i]);
    return 0;
}

// Returns 1 when a value changed, as ALSA's drivers do.
template <typename Value>
int WriteValues(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, const Value* values)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    if (e->refuse)
        return -EIO;
    long low = e->kind == Kind::Integer ? e->min : 0;
    long high = e->kind == Kind::Integer   ? e->max
                : e->kind == Kind::Boolean ? 1
                                           : static_cast<long>(e->items.size()) - 1;
    bool changed = false;
    for (unsigned i = 0; i < e->channels; ++i) {
        auto v = static_cast<long>(values[i]);
        if (v < low || v > high)
            return -EINVAL;
        changed = changed || e->values[i] != v;
        e->values[i] = v;
    }
    if (int r = Save(Of(ext)); r < 0)
        return r;
    return changed ? 1 : 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    return ReadValues(ext, key, value);
}
int ReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    return ReadValues(ext, key, items);
}
int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    return WriteValues(ext, key, value);
}
int WriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    return WriteValues(ext, key, items);
}

// The dB range of a volume: a min/max dB item.
int Tlv(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int opFlag, unsigned int, unsigned int* tlv, unsigned int size)
{
    Element* e = nullptr;
    if (int r = Find(ext, key, &e); r < 0)
        return r;
    if (opFlag != 0)
        return -ENXIO;
    if (size < 4 * sizeof(unsigned int))
        return -ENOMEM;
    tlv[0] = SND_CTL_TLVT_DB_MINMAX;
    tlv[1] = 2 * sizeof(unsigned int);
    tlv[2] = static_cast<unsigned int>(static_cast<int>(e->minCentiDb));
    tlv[3] = static_cast<unsigned int>(static_cast<int>(e->maxCentiDb));
    return 0;
}

void SubscribeEvents(snd_ctl_ext_t*, int) {}
// Changes are not announced; a card that is gone announces that each of its
// elements was removed, as ALSA does when a card is unplugged.
int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask)
{
    TestCtl* c = Of(ext);
    if (!Gone(c) || c->removed >= c->elements.size())
        return -EAGAIN;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_numid(id, static_cast<unsigned>(c->removed + 1));
    snd_ctl_elem_id_set_name(id, c->elements[c->removed].name.c_str());
    ++c->removed;
    *mask = SND_CTL_EVENT_MASK_REMOVE;
    return 1;
}

void CloseCtl(snd_ctl_ext_t* ext)
{
    delete Of(ext);
}

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = CloseCtl;
    c.elem_count = ElemCount;
    c.elem_list = ElemList;
    c.find_elem = FindElem;
    c.get_attribute = GetAttribute;
    c.get_integer_info = GetIntegerInfo;
    c.get_enumerated_info = GetEnumeratedInfo;
    c.get_enumerated_name = GetEnumeratedName;
    c.read_integer = ReadInteger;
    c.read_enumerated = ReadEnumerated;
    c.write_integer = WriteInteger;
    c.write_enumerated = WriteEnumerated;
    c.subscribe_events = SubscribeEvents;
    c.read_event = ReadEvent;
    return c;
}();

void Copy(char* target, std::size_t size, const std::string& text)
{
    std::snprintf(target, size, "%s", text.c_str());
}

} // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(tonquill_test)
{
    (void)root;
    auto c = std::make_unique<TestCtl>();
    std::string cardName = "Tonquill Test Card";
    const int read = tonquill::test::ReadPluginFields(conf, [&](const std::string& key, snd_config_t* node) {
        return (key == "state" && tonquill::test::ReadText(node, c->state)) ||
               (key == "name" && tonquill::test::ReadText(node, cardName));
    });
    if (read < 0)
        return read;
    if (int r = c->state.empty() ? -EINVAL : Load(c.get()); r < 0)
        return r;
    c->ext.version = SND_CTL_EXT_VERSION;
    c->ext.card_idx = 0;
    Copy(c->ext.id, sizeof c->ext.id, "TonquillTest");
    Copy(c->ext.driver, sizeof c->ext.driver, "tonquill_test");
    Copy(c->ext.name, sizeof c->ext.name, cardName);
    Copy(c->ext.longname, sizeof c->ext.longname, cardName + " (test)");
    Copy(c->ext.mixername, sizeof c->ext.mixername, cardName);
    c->ext.poll_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    c->ext.callback = &kCallbacks;
    c->ext.private_data = c.get();
    c->ext.tlv.c = Tlv;
    if (int r = snd_ctl_ext_create(&c->ext, name, mode); r < 0)
        return r;
    *handlep = c.release()->ext.handle;
    return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(tonquill_test);
}
