#pragma once
// The codec object: the base of every engine module instance (decoders, encoders,
// multiplexers, filters, pipes), with declarative parameter tables.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KxModule;

// One row of a settings-block field table: {name, type, offset, 0, 0}, ended by a row
// with a null name. Types: 0 unsigned 8-bit, 2 int32, 3 int64; 4 (a 64-bit IEEE double,
// such as the frame rate of an encoder's block) is ours.
struct ParamSpec {
    const char* name;
    int type;
    int offset;
    int reserved1;
    int reserved2;
};

enum KxParamSpecType { KX_PS_U8 = 0,
                       KX_PS_INT32 = 2,
                       KX_PS_INT64 = 3,
                       KX_PS_DOUBLE = 4 };

// Converts a settings block to a dictionary and back over a ParamSpec table. Every access
// is checked against the block size: a field that would lie outside the block is never
// read or written.
class KXCORE_API KxSettingsMapper {
public:
    explicit KxSettingsMapper(const ParamSpec* table) : m_table(table) {}
    // Every field of the table as an int32 (types 0, 2), int64 (3) or double (4) entry, set into
    // `out` in table order. Returns the number of fields, or -1 (out unchanged) when the
    // table is unusable or a field lies outside the block.
    int structToDict(const void* block, int blockSize, AnyDict& out) const;
    // Writes the fields named in `in` into the block; other bytes stay as they were.
    // Returns the number of fields written, or -1 with nothing written when a named field
    // lies outside the block or its value is not a number that fits the field.
    int dictToStruct(const AnyDict& in, void* block, int blockSize) const;
    // The row of a field, or null.
    const ParamSpec* find(const char* name) const;
    // Reads / writes one field; false when absent, outside the block or (for setField) the
    // value is not a number that fits the field.
    bool getField(const char* name, const void* block, int blockSize, Any& out) const;
    bool setField(const char* name, const Any& value, void* block, int blockSize) const;
    const ParamSpec* table() const { return m_table; }
    // Number of rows before the terminating null name.
    int rowCount() const;
    // The smallest block size that holds every field (0 for an empty table).
    int requiredSize() const;

    // Byte width of a field type (1, 4, 8, 8), or 0 for an unknown type.
    static int fieldWidth(int type);
    // Reads / writes one row's field at its offset (no table lookup). Both check the row
    // against blockSize; writeField also checks that the value fits the field.
    static bool readField(const ParamSpec& row, const void* block, int blockSize, Any& out);
    static bool writeField(const ParamSpec& row, const Any& value, void* block, int blockSize);
    // True when the value is a number that a field of this type can hold (u8: 0..255,
    // int32: -2^31..2^32-1, int64: any integer, double: any number).
    static bool fits(int type, const Any& value);

private:
    const ParamSpec* m_table;
};

// The control a settings panel edits a parameter with (a "paramSet" descriptor's
// "guiControl"). None: the parameter is not shown.
enum class KxParamControl {
    None = 0,
    EditBox = 1,
    Slider = 2,
    CheckBox = 3,
    OpenFile = 4, // name of a file to read
    SaveFile = 5, // name of a file to write
    DropDown = 6, // one of the values of the declared list
};

// A "min"/"max" range of the numbers' own kind.
inline Any kxMinMax(int lo, int hi) { return Any(AnyDict{{"min", Any(lo)}, {"max", Any(hi)}}); }
inline Any kxMinMax(double lo, double hi) { return Any(AnyDict{{"min", Any(lo)}, {"max", Any(hi)}}); }

// A declared parameter of a codec. The table of a codec class lists them once; get,
// set, range, store and restore all come from it, and a settings panel's view of it is
// chained on the same row:
//
//     declareParam("volume", Any::Double, 0.0, kxMinMax(-100.0, 40.0))
//         .shown(KxParamControl::Slider, "Volume [dB]").span(kxMinMax(-24.0, 6.0));
//
// Ranges: a pair (kind 13) is an inclusive integer span; a vector lists the allowed
// values; a dictionary with "min" and/or "max" bounds a number. Other ranges are only
// reported as "<name>Range", never enforced (nor is any range with the RangeIsHint flag).
struct KxParamDesc {
    enum Flags {
        ReadOnly = 1,    // get only; set refuses with -1; not stored
        NoStore = 2,     // not part of store()/restore()
        Hidden = 4,      // not listed among the parameters
        RangeIsHint = 8, // the range is reported but not enforced
    };
    std::string name;
    int type = Any::Invalid; // the kind the value is kept in (Any::Type); -1 takes any kind
    Any defaultValue;
    Any range; // stored as "<name>Range" when valid
    int flags = 0;
    // Where the value lives: -1 in the codec's value table, else the index of a settings
    // block (see declareBlockParam). fieldType -1 stands for the whole block, otherwise the
    // ParamSpec type of a field at fieldOffset inside it.
    int block = -1;
    int fieldType = -1;
    int fieldOffset = 0;

    // How a settings panel shows it: the control (None: not shown), the label, the kind
    // the control edits (-1: the declared kind) and the span a slider or edit box offers
    // (unset: the declared "min"/"max" range; an invalid Any: none).
    KxParamControl control = KxParamControl::None;
    std::string label;
    int shownKind = -1;
    std::optional<Any> shownSpan;

    KxParamDesc& shown(KxParamControl c, const char* text, int kind = -1)
    {
        control = c;
        label = text ? text : "";
        shownKind = kind;
        return *this;
    }
    KxParamDesc& span(const Any& r)
    {
        shownSpan = r;
        return *this;
    }
};

class KXCORE_API KxCodec {
public:
    enum State { Created = 1,
                 Initialised = 2,
                 Open = 3 };

    KxCodec();
    virtual ~KxCodec();

    KxCodec(const KxCodec&) = delete;
    KxCodec& operator=(const KxCodec&) = delete;

    // Parameters. setParam: 0 accepted, negative refused (errorDesc() says why: wrong kind,
    // out of range, read-only, wrong block size); an unknown name throws KxParamException.
    // getParam: the value is handed in as the caller gave it (some reads take an argument
    // in it) and filled; an unknown name leaves it invalid and never throws. A name
    // "<name>Range" answers the declared range of <name>.
    virtual int setParam(const char* name, const Any& value);
    virtual void getParam(const char* name, Any& value);
    Any getParam(const char* name)
    {
        Any v;
        getParam(name, v);
        return v;
    }
    // Sets every entry of the dictionary; the first failure's result is returned
    // (unknown names are skipped, not thrown).
    virtual int setParamDict(const AnyDict& params);

    // The module name ("mpegvenc", "cropper", ...): the module's name, else "".
    virtual const char* name() const;
    // init: state 1 -> 2; open: 2 -> 3; close: 3 -> 2. Each returns 0, or -1 in a wrong state.
    virtual int init();
    virtual int open();
    virtual int close();

    // Whole state as a dictionary (cleared first): "name", every storable parameter in
    // table order and, after each, its range as "<name>Range" when it has one. restore()
    // of another module's dictionary, or of one holding a value its parameter refuses,
    // fails with -1 and changes nothing; entries it does not know are ignored.
    virtual int store(AnyDict& state);
    virtual int restore(const AnyDict& state);

    int state() const { return m_state; }
    int errorCode() const { return m_errorCode; }
    const char* errorDesc() const { return m_errorDesc.c_str(); }
    void clearError()
    {
        m_errorCode = 0;
        m_errorDesc.clear();
    }

    // The module this codec was created by (null for codecs made directly).
    KxModule* module() const { return m_module; }
    void setModule(KxModule* m) { m_module = m; }
    // Module attributes, copied at creation.
    const AnyDict& attrs() const { return m_attrs; }
    void setAttrs(const AnyDict& a) { m_attrs = a; }

    // The declared parameters (in table order).
    const std::vector<KxParamDesc>& paramDescs() const { return m_params; }
    bool hasParam(const char* name) const { return findDesc(name) != nullptr; }

    // Resource callback handed to outside codec libraries: answers "malloc", "free" and
    // the message functions "err_printf", "wrn_printf", "inf_printf", "prg_printf"
    // (printf-style, written to the debug log); null for any other name.
    static void* get_rc(const char* name);

    // Test hook: while a log is set, every setParam call made on this object from outside
    // is appended to it as the name and the value as given (in call order, refused and
    // unknown names included); calls the codec makes on itself (handling one, restore) are not.
    // Null stops recording. The log must outlive the recording.
    using ParamLog = std::vector<std::pair<std::string, Any>>;
    void setParamLog(ParamLog* log) { m_paramLog = log; }

protected:
    // Marks one setParam call for the parameter log: the outermost call on the object is
    // recorded; overrides of setParam open one before they do anything else.
    class SetParamCall {
    public:
        SetParamCall(KxCodec* codec, const char* name, const Any& value);
        ~SetParamCall() { --m_codec->m_setDepth; }
        SetParamCall(const SetParamCall&) = delete;
        SetParamCall& operator=(const SetParamCall&) = delete;
    private:
        KxCodec* m_codec;
    };

    // Records an error and returns `code`.
    int _setErr(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void _setState(int s) { m_state = s; }

    // Declares a parameter kept by the base class. Subclasses that compute a value
    // override onGetParam/onSetParam and return true when they handled the name.
    KxParamDesc& declareParam(const std::string& name, int type, const Any& def = Any(),
                              const Any& range = Any(), int flags = 0);
    // Declares a fixed-size binary block as the parameter `name` (kind 7), usually
    // "settings". `data` is the subclass's own structure and must live as long as the
    // codec; with null data the codec keeps a zeroed block of its own. getParam gives a
    // copy of the block; setParam takes only a block of exactly `size` bytes (anything
    // else is refused with -1 and the block stays as it was).
    KxParamDesc& declareBlockParam(const std::string& name, void* data, int size, int flags = 0);
    // Declares one named parameter kept in a field of the block parameter `blockName`: the
    // row gives the field's type and offset (the parameter's name may differ from the
    // row's). Reads and writes go to the block's bytes, so the named parameter and the
    // block can never disagree. Stored with the block, so NoStore by default.
    KxParamDesc& declareBlockField(const std::string& name, const std::string& blockName,
                                   const ParamSpec& row, const Any& range = Any(),
                                   int flags = KxParamDesc::NoStore);
    // declareBlockField for every row of a ParamSpec table, under the rows' names. Returns
    // the number of rows declared. Throws KxException when the block is unknown or a row
    // does not fit into it (a programming error of the codec's table).
    int declareBlockFields(const std::string& blockName, const ParamSpec* table,
                           int flags = KxParamDesc::NoStore);
    // The bytes of a block parameter (null for other names) and its size (0).
    void* blockData(const char* name) const;
    int blockSize(const char* name) const;

    const KxParamDesc* findDesc(const char* name) const;
    // The stored value of a declared parameter kept by the base (invalid for undeclared
    // names and for block parameters and fields, whose bytes live in the block).
    Any& value(const char* name);
    const Any& value(const char* name) const;

    // Hooks: return true when the name was handled (result in `rc` for set). onGetParam
    // sees the value exactly as the caller passed it.
    virtual bool onGetParam(const char* name, Any& value) { return false; }
    virtual bool onSetParam(const char* name, const Any& value, int& rc) { return false; }
    // Called after a declared parameter was stored by the base class.
    virtual void paramChanged(const char* name) {}
    // Converts a value to the declared kind; false when it cannot be.
    static bool coerce(int type, const Any& in, Any& out);

private:
    struct Block {
        void* data;
        int size;
        std::vector<unsigned char> own; // storage when the codec keeps the block itself
    };
    // Reads a declared parameter's current value (block, field or table).
    void readDeclared(const KxParamDesc& d, Any& out) const;
    // Checks a value against a declared parameter; 0 with the converted value in `out`,
    // or a negative code with the reason recorded.
    int checkValue(const KxParamDesc& d, const Any& in, Any& out);
    // Stores an already checked value.
    void writeDeclared(const KxParamDesc& d, const Any& v);
    KxParamDesc* findDescMut(const char* name);

    int m_state = Created;
    int m_errorCode = 0;
    std::string m_errorDesc;
    KxModule* m_module = nullptr;
    AnyDict m_attrs;
    std::vector<KxParamDesc> m_params;
    AnyDict m_values;
    std::vector<Block> m_blocks;
    Any m_none; // handed out by value() for names without a table value
    ParamLog* m_paramLog = nullptr;
    // setParam calls under way. A parameter meant to be set from another thread while the
    // owner's thread sets parameters ("interrupt" of a decode pipe) makes two at once.
    std::atomic<int> m_setDepth{0};
};

// A codec's whole-number parameter, 0 when it is not a number or there is no codec.
inline int intParam(KxCodec* c, const char* name)
{
    const Any v = c ? c->getParam(name) : Any();
    return v.isNumber() ? v.asInt() : 0;
}
