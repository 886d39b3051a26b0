#include "src/session/state_file.hpp"

#include <array>
#include <bitset>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

constexpr std::size_t FIELD_COUNT = 10;
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};

std::optional<std::size_t> field_index(std::string_view key) {
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
        if (FIELD_NAMES[i] == key) return i;
    }
    return std::nullopt;
}

// A scalar as the reader met it; a float stands for any number with a fraction or exponent.
struct Float {};
struct Other {};
using Scalar = std::variant<bool, std::int64_t, std::uint64_t, Float, Other>;

template <class Int>
bool fits(const Scalar& value, Int& out) {
    if (const auto* s = std::get_if<std::int64_t>(&value)) {
        if (std::cmp_less(*s, std::numeric_limits<Int>::min()) || std::cmp_greater(*s, std::numeric_limits<Int>::max()))
            return false;
        out = static_cast<Int>(*s);
        return true;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value)) {
        if (std::cmp_greater(*u, std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(*u);
        return true;
    }
    return false;
}

bool fits(const Scalar& value, bool& out) {
    if (const auto* b = std::get_if<bool>(&value)) {
        out = *b;
        return true;
    }
    return false;
}

bool assign_field(SavedWindowRecord& record, std::size_t index, const Scalar& value) {
    switch (index) {
    case 0:
        return fits(value, record.width);
    case 1:
        return fits(value, record.height);
    case 2:
        return fits(value, record.x);
    case 3:
        return fits(value, record.y);
    case 4:
        return fits(value, record.prev_x);
    case 5:
        return fits(value, record.prev_y);
    case 6:
        return fits(value, record.maximized);
    case 7:
        return fits(value, record.visible);
    case 8:
        return fits(value, record.decorated);
    case 9:
        return fits(value, record.fullscreen);
    default:
        return false;
    }
}

// Streams the document so that a key repeated inside a record is seen, which a parsed
// object would hide.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    WindowRecords records;
    std::string error;

    bool null() override { return scalar(Other{}); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(std::int64_t{value}); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::uint64_t{value}); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Float{}); }
    bool string(string_t&) override { return scalar(Other{}); }
    bool binary(binary_t&) override { return scalar(Other{}); }

    bool start_object(std::size_t) override {
        switch (m_where) {
        case Where::Start:
            m_where = Where::Outer;
            return true;
        case Where::Outer:
            begin_record(Where::RecordObject);
            return true;
        case Where::RecordObject:
            return start_nested();
        case Where::Skipping:
            ++m_skip_depth;
            return true;
        default:
            return fail("a record value is not a scalar");
        }
    }
    bool start_array(std::size_t) override {
        switch (m_where) {
        case Where::Outer:
            begin_record(Where::RecordArray);
            return true;
        case Where::RecordObject:
            return start_nested();
        case Where::Skipping:
            ++m_skip_depth;
            return true;
        case Where::Start:
            return fail("the outer value is not an object");
        default:
            return fail("a record value is not a scalar");
        }
    }
    bool key(string_t& key) override {
        switch (m_where) {
        case Where::Outer:
            m_label = key;
            return true;
        case Where::RecordObject: {
            m_pending = field_index(key);
            m_pending_set = true;
            if (m_pending && m_seen.test(*m_pending))
                return fail("key \"" + key + "\" repeated in record \"" + m_label + "\"");
            if (m_pending) m_seen.set(*m_pending);
            return true;
        }
        case Where::Skipping:
            return true;
        default:
            return fail("unexpected key");
        }
    }
    bool end_object() override {
        switch (m_where) {
        case Where::Outer:
            m_where = Where::Done;
            return true;
        case Where::RecordObject:
            if (!m_seen.all()) return fail("record \"" + m_label + "\" lacks a key");
            return finish_record();
        case Where::Skipping:
            return end_nested();
        default:
            return fail("unexpected end of object");
        }
    }
    bool end_array() override {
        switch (m_where) {
        case Where::RecordArray:
            if (m_array_index != FIELD_COUNT) return fail("record \"" + m_label + "\" has too few values");
            return finish_record();
        case Where::Skipping:
            return end_nested();
        default:
            return fail("unexpected end of array");
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        return fail(ex.what());
    }

private:
    enum class Where { Start, Outer, RecordObject, RecordArray, Skipping, Done };

    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    void begin_record(Where where) {
        m_where = where;
        m_record = SavedWindowRecord{};
        m_seen.reset();
        m_pending_set = false;
        m_array_index = 0;
    }

    bool finish_record() {
        records.insert_or_assign(m_label, m_record); // a repeated label keeps its last record
        m_where = Where::Outer;
        return true;
    }

    // An object or array as a value inside an object record: allowed only under an unknown key.
    bool start_nested() {
        if (!m_pending_set || m_pending) return fail("a record value is not a scalar");
        m_pending_set = false;
        m_where = Where::Skipping;
        m_skip_depth = 1;
        return true;
    }
    bool end_nested() {
        if (--m_skip_depth == 0) m_where = Where::RecordObject;
        return true;
    }

    bool scalar(const Scalar& value) {
        switch (m_where) {
        case Where::Skipping:
            return true;
        case Where::RecordObject: {
            const auto index = m_pending;
            m_pending_set = false;
            if (!index) return true;
            if (!assign_field(m_record, *index, value))
                return fail("bad value for \"" + std::string(FIELD_NAMES[*index]) + "\" in record \"" + m_label + "\"");
            return true;
        }
        case Where::RecordArray:
            if (m_array_index >= FIELD_COUNT) return fail("record \"" + m_label + "\" has too many values");
            if (!assign_field(m_record, m_array_index, value))
                return fail("bad value for \"" + std::string(FIELD_NAMES[m_array_index]) + "\" in record \"" + m_label +
                            "\"");
            ++m_array_index;
            return true;
        case Where::Start:
            return fail("the outer value is not an object");
        default:
            return fail("a record is neither an object nor an array");
        }
    }

    Where m_where = Where::Start;
    std::string m_label;
    SavedWindowRecord m_record;
    std::bitset<FIELD_COUNT> m_seen;
    std::optional<std::size_t> m_pending;
    bool m_pending_set = false;
    std::size_t m_array_index = 0;
    std::size_t m_skip_depth = 0;
};

} // namespace

shell::Result<WindowRecords> parse_state_file(std::string_view text) {
    // The JSON reader would skip a byte-order mark silently; the file must not carry one.
    if (text.starts_with("\xEF\xBB\xBF")) return shell::fail("the state file starts with a byte-order mark");
    RecordReader reader;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& ex) {
        return shell::fail(std::string("the state file could not be read: ") + ex.what());
    }
    if (!ok) return shell::fail(reader.error.empty() ? "the state file is malformed" : reader.error);
    return std::move(reader.records);
}

namespace {

void append_value(std::string& out, std::uint32_t value) { out += std::to_string(value); }
void append_value(std::string& out, std::int32_t value) { out += std::to_string(value); }
void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }

// Labels come from the program's own window definitions; replacing stray bytes keeps the writer
// from throwing if one were ever not UTF-8.
void append_label(std::string& out, const std::string& label) {
    out += nlohmann::json(label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Calls `field(name, value)` for each field in the file's order.
template <class Field>
void for_each_field(const SavedWindowRecord& r, Field&& field) {
    field(FIELD_NAMES[0], r.width);
    field(FIELD_NAMES[1], r.height);
    field(FIELD_NAMES[2], r.x);
    field(FIELD_NAMES[3], r.y);
    field(FIELD_NAMES[4], r.prev_x);
    field(FIELD_NAMES[5], r.prev_y);
    field(FIELD_NAMES[6], r.maximized);
    field(FIELD_NAMES[7], r.visible);
    field(FIELD_NAMES[8], r.decorated);
    field(FIELD_NAMES[9], r.fullscreen);
}

// Written out directly in the layout an ordered JSON document prints with two-space indentation:
// building such a document looks every label up in a list, which makes a save quadratic in the
// number of records.
std::string readable(const WindowRecords& records) {
    if (records.empty()) return "{}";
    std::string out = "{";
    const char* separator = "\n  ";
    for (const auto& [label, r] : records) {
        out += separator;
        separator = ",\n  ";
        append_label(out, label);
        out += ": {";
        const char* field_separator = "\n    \"";
        for_each_field(r, [&](std::string_view name, auto value) {
            out += field_separator;
            field_separator = ",\n    \"";
            out += name;
            out += "\": ";
            append_value(out, value);
        });
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

std::string compact(const WindowRecords& records) {
    std::string out = "{";
    for (const auto& [label, r] : records) {
        if (out.size() > 1) out += ',';
        append_label(out, label);
        out += ":[";
        bool first = true;
        for_each_field(r, [&](std::string_view, auto value) {
            if (!first) out += ',';
            first = false;
            append_value(out, value);
        });
        out += ']';
    }
    out += '}';
    return out;
}

} // namespace

std::string serialize_state_file(const WindowRecords& records, StateLayout layout) {
    return layout == StateLayout::Compact ? compact(records) : readable(records);
}

} // namespace tarnwick
