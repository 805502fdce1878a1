#pragma once
// Codecs as simple as the dialog tests need: one "settings" value, or a few parameters
// held by the test.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"

namespace kxdlgtest {

// Answers "settings" alone (every other name reads as an invalid value, and a write to it
// is refused with -1) and counts the reads and the accepted writes.
class SettingsCodec : public KxCodec {
public:
    SettingsCodec(Any s, const char* codecName) : settings(std::move(s)), m_name(codecName) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        ++reads;
        v = std::strcmp(name, "settings") == 0 ? settings : Any();
    }
    int setParam(const char* name, const Any& v) override
    {
        if (std::strcmp(name, "settings") != 0)
            return -1;
        settings = v;
        ++writes;
        return 0;
    }
    const char* name() const override { return m_name; }

    Any settings;
    int reads = 0;
    int writes = 0;

private:
    const char* m_name;
};

// A codec whose parameters are members of the test's own, named by expose(): a read
// answers the member (an invalid value for another name); every write is kept in `writes`,
// in order, and replaces the member when it is writable.
class MemberCodec : public KxCodec {
public:
    struct Member {
        const char* name;
        Any* value;
        bool writable;
    };
    MemberCodec() = default;
    MemberCodec(const MemberCodec&) = delete;
    MemberCodec& operator=(const MemberCodec&) = delete;

    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        const Member* m = find(name);
        v = m ? *m->value : Any();
    }
    int setParam(const char* name, const Any& v) override
    {
        writes.push_back(name);
        const Member* m = find(name);
        if (m && m->writable)
            *m->value = v;
        return 0;
    }
    // How often `name` was written.
    int count(const char* name) const
    {
        int n = 0;
        for (const auto& w : writes)
            n += w == name;
        return n;
    }

    std::vector<std::string> writes;

protected:
    void expose(std::vector<Member> members) { m_members = std::move(members); }

private:
    const Member* find(const char* name) const
    {
        for (const Member& m : m_members)
            if (std::strcmp(m.name, name) == 0)
                return &m;
        return nullptr;
    }
    std::vector<Member> m_members;
};

} // namespace kxdlgtest
