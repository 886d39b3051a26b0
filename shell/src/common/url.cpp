#include "shell/url.hpp"

#include <array>
#include <utility>
#include <vector>

#include "common/url_detail.hpp"
#include "shell/utf.hpp"

namespace shell {
namespace {

using url_detail::EncodeSet;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::percent_encode_append;
using url_detail::to_ascii_lower;

constexpr int END = -1;

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> SPECIAL_SCHEMES{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
    for (const auto& s : SPECIAL_SCHEMES) {
        if (s.name == scheme) return &s;
    }
    return nullptr;
}

// The parser's working form of an address; the path is kept as segments until the end.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    bool opaque_path = false;
    std::string opaque; // the opaque path, when opaque_path
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] bool special() const { return find_special(scheme) != nullptr; }
};

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalised_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_lower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (to_ascii_lower(s[i]) != lower[i]) return false;
    }
    return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") || equals_lower(s, "%2e%2e");
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalised_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string preprocess(std::string_view raw) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (char c : raw.substr(begin, end - begin)) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    // Ill-formed UTF-8 becomes U+FFFD, so later stages see only scalar values.
    return utf8_lossy(out);
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

class Parser {
public:
    Parser(std::string input, const Record* base) : m_input(std::move(input)), m_base(base) {}

    std::optional<Record> run();

private:
    [[nodiscard]] int at(std::ptrdiff_t i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= m_input.size()) return END;
        return static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)]);
    }
    [[nodiscard]] std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        return next < m_input.size() ? std::string_view(m_input).substr(next) : std::string_view{};
    }
    [[nodiscard]] std::string_view from_pointer() const {
        const auto here = static_cast<std::size_t>(m_pointer);
        return here < m_input.size() ? std::string_view(m_input).substr(here) : std::string_view{};
    }
    [[nodiscard]] bool is_slash(int c) const { return c == '/' || (m_url.special() && c == '\\'); }
    [[nodiscard]] bool ends_authority(int c) const { return c == END || c == '?' || c == '#' || is_slash(c); }

    // Each returns false on failure.
    bool step(int c);
    bool authority(int c);
    bool host(int c);
    bool port(int c);
    void path(int c);
    void file(int c);
    void file_slash(int c);
    bool file_host(int c);
    void query(int c);

    std::string m_input;
    const Record* m_base;
    Record m_url;
    State m_state = State::SchemeStart;
    std::ptrdiff_t m_pointer = 0;
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

std::optional<Record> Parser::run() {
    for (m_pointer = 0;; ++m_pointer) {
        if (!step(at(m_pointer))) return std::nullopt;
        if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
    }
    return std::move(m_url);
}

bool Parser::step(int c) {
    switch (m_state) {
    case State::SchemeStart:
        if (is_ascii_alpha(c)) {
            m_buffer.push_back(to_ascii_lower(static_cast<char>(c)));
            m_state = State::Scheme;
        } else {
            m_state = State::NoScheme;
            --m_pointer;
        }
        return true;

    case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer.push_back(to_ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
            m_url.scheme = std::move(m_buffer);
            m_buffer.clear();
            if (m_url.scheme == "file") {
                m_state = State::File;
            } else if (m_url.special() && m_base && m_base->scheme == m_url.scheme) {
                m_state = State::SpecialRelativeOrAuthority;
            } else if (m_url.special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (remaining().starts_with('/')) {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            } else {
                m_url.opaque_path = true;
                m_state = State::OpaquePath;
            }
        } else {
            m_buffer.clear();
            m_state = State::NoScheme;
            m_pointer = -1;
        }
        return true;

    case State::NoScheme:
        if (!m_base || (m_base->opaque_path && c != '#')) return false;
        if (m_base->opaque_path) {
            m_url.scheme = m_base->scheme;
            m_url.opaque_path = true;
            m_url.opaque = m_base->opaque;
            m_url.query = m_base->query;
            m_url.fragment = "";
            m_state = State::Fragment;
        } else {
            m_state = m_base->scheme == "file" ? State::File : State::Relative;
            --m_pointer;
        }
        return true;

    case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
            m_state = State::SpecialAuthorityIgnoreSlashes;
            ++m_pointer;
        } else {
            m_state = State::Relative;
            --m_pointer;
        }
        return true;

    case State::PathOrAuthority:
        if (c == '/') {
            m_state = State::Authority;
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::Relative:
        m_url.scheme = m_base->scheme;
        if (is_slash(c)) {
            m_state = State::RelativeSlash;
        } else {
            m_url.username = m_base->username;
            m_url.password = m_base->password;
            m_url.host = m_base->host;
            m_url.port = m_base->port;
            m_url.path = m_base->path;
            m_url.query = m_base->query;
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != END) {
                m_url.query.reset();
                shorten_path(m_url);
                m_state = State::Path;
                --m_pointer;
            }
        }
        return true;

    case State::RelativeSlash:
        if (m_url.special() && (c == '/' || c == '\\')) {
            m_state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = State::Authority;
        } else {
            m_url.username = m_base->username;
            m_url.password = m_base->password;
            m_url.host = m_base->host;
            m_url.port = m_base->port;
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::SpecialAuthoritySlashes:
        m_state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
            ++m_pointer;
        } else {
            --m_pointer;
        }
        return true;

    case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
            m_state = State::Authority;
            --m_pointer;
        }
        return true;

    case State::Authority:
        return authority(c);
    case State::Host:
        return host(c);
    case State::Port:
        return port(c);
    case State::File:
        file(c);
        return true;
    case State::FileSlash:
        file_slash(c);
        return true;
    case State::FileHost:
        return file_host(c);

    case State::PathStart:
        if (m_url.special()) {
            m_state = State::Path;
            if (c != '/' && c != '\\') --m_pointer;
        } else if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c != END) {
            m_state = State::Path;
            if (c != '/') --m_pointer;
        }
        return true;

    case State::Path:
        path(c);
        return true;

    case State::OpaquePath:
        if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c != END) {
            percent_encode_append(m_url.opaque, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        return true;

    case State::Query:
        query(c);
        return true;

    case State::Fragment:
        if (c != END) percent_encode_append(*m_url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        return true;
    }
    return false;
}

bool Parser::authority(int c) {
    if (c == '@') {
        if (m_at_sign_seen) m_buffer.insert(0, "%40");
        m_at_sign_seen = true;
        for (char b : m_buffer) {
            if (b == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            auto& target = m_password_token_seen ? m_url.password : m_url.username;
            percent_encode_append(target, static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        m_buffer.clear();
    } else if (ends_authority(c)) {
        if (m_at_sign_seen && m_buffer.empty()) return false;
        m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::Host;
    } else {
        m_buffer.push_back(static_cast<char>(c));
    }
    return true;
}

bool Parser::host(int c) {
    if (c == ':' && !m_inside_brackets) {
        if (m_buffer.empty()) return false;
        auto parsed = url_detail::parse_host(m_buffer, !m_url.special());
        if (!parsed) return false;
        m_url.host = std::move(*parsed);
        m_buffer.clear();
        m_state = State::Port;
    } else if (ends_authority(c)) {
        --m_pointer;
        if (m_url.special() && m_buffer.empty()) return false;
        auto parsed = url_detail::parse_host(m_buffer, !m_url.special());
        if (!parsed) return false;
        m_url.host = std::move(*parsed);
        m_buffer.clear();
        m_state = State::PathStart;
    } else {
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer.push_back(static_cast<char>(c));
    }
    return true;
}

bool Parser::port(int c) {
    if (is_ascii_digit(c)) {
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }
    if (!ends_authority(c)) return false;
    if (!m_buffer.empty()) {
        std::uint32_t value = 0;
        for (char d : m_buffer) {
            value = value * 10 + static_cast<std::uint32_t>(d - '0');
            if (value > 65535) return false;
        }
        const auto* special = find_special(m_url.scheme);
        if (special && special->default_port == value) {
            m_url.port.reset();
        } else {
            m_url.port = static_cast<std::uint16_t>(value);
        }
        m_buffer.clear();
    }
    m_state = State::PathStart;
    --m_pointer;
    return true;
}

void Parser::file(int c) {
    m_url.scheme = "file";
    m_url.host = "";
    if (c == '/' || c == '\\') {
        m_state = State::FileSlash;
        return;
    }
    if (m_base && m_base->scheme == "file") {
        m_url.host = m_base->host;
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c != END) {
            m_url.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
                shorten_path(m_url);
            } else {
                m_url.path.clear();
            }
            m_state = State::Path;
            --m_pointer;
        }
        return;
    }
    m_state = State::Path;
    --m_pointer;
}

void Parser::file_slash(int c) {
    if (c == '/' || c == '\\') {
        m_state = State::FileHost;
        return;
    }
    if (m_base && m_base->scheme == "file") {
        m_url.host = m_base->host;
        if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->path.empty() &&
            is_normalised_windows_drive_letter(m_base->path[0])) {
            m_url.path.push_back(m_base->path[0]);
        }
    }
    m_state = State::Path;
    --m_pointer;
}

bool Parser::file_host(int c) {
    if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }
    --m_pointer;
    if (is_windows_drive_letter(m_buffer)) {
        // A drive letter where a host would be: it stays in the buffer and starts the path.
        m_state = State::Path;
    } else if (m_buffer.empty()) {
        m_url.host = "";
        m_state = State::PathStart;
    } else {
        auto parsed = url_detail::parse_host(m_buffer, !m_url.special());
        if (!parsed) return false;
        if (*parsed == "localhost") parsed->clear();
        m_url.host = std::move(*parsed);
        m_buffer.clear();
        m_state = State::PathStart;
    }
    return true;
}

void Parser::path(int c) {
    if (!(c == END || is_slash(c) || c == '?' || c == '#')) {
        percent_encode_append(m_buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        return;
    }
    const bool slash = is_slash(c);
    if (is_double_dot(m_buffer)) {
        shorten_path(m_url);
        if (!slash) m_url.path.emplace_back();
    } else if (is_single_dot(m_buffer)) {
        if (!slash) m_url.path.emplace_back();
    } else {
        if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer)) m_buffer[1] = ':';
        m_url.path.push_back(std::move(m_buffer));
    }
    m_buffer.clear();
    if (c == '?') {
        m_url.query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.fragment = "";
        m_state = State::Fragment;
    }
}

void Parser::query(int c) {
    if (c != END && c != '#') {
        m_buffer.push_back(static_cast<char>(c));
        return;
    }
    const auto set = m_url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
    for (char b : m_buffer) percent_encode_append(*m_url.query, static_cast<unsigned char>(b), set);
    m_buffer.clear();
    if (c == '#') {
        m_url.fragment = "";
        m_state = State::Fragment;
    }
}

} // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
    std::optional<Record> base_record;
    if (base) {
        Record& b = base_record.emplace();
        b.scheme = base->m_scheme;
        b.username = base->m_username;
        b.password = base->m_password;
        b.host = base->m_host;
        b.port = base->m_port;
        b.opaque_path = base->m_opaque_path;
        b.query = base->m_query;
        b.fragment = base->m_fragment;
        if (b.opaque_path) {
            b.opaque = base->m_path;
        } else if (!base->m_path.empty()) {
            // The serialised path is "/" + segments joined by "/"; no segment holds a literal slash.
            std::string_view rest = std::string_view(base->m_path).substr(1);
            while (true) {
                const auto slash = rest.find('/');
                b.path.emplace_back(rest.substr(0, slash));
                if (slash == std::string_view::npos) break;
                rest.remove_prefix(slash + 1);
            }
        }
    }

    auto record = Parser(preprocess(input), base_record ? &*base_record : nullptr).run();
    if (!record) return fail("not a valid address: \"" + std::string(input) + "\"");

    Url url;
    url.m_scheme = std::move(record->scheme);
    url.m_username = std::move(record->username);
    url.m_password = std::move(record->password);
    url.m_host = std::move(record->host);
    url.m_port = record->port;
    url.m_opaque_path = record->opaque_path;
    if (record->opaque_path) {
        url.m_path = std::move(record->opaque);
    } else {
        for (const auto& segment : record->path) url.m_path += "/" + segment;
    }
    url.m_query = std::move(record->query);
    url.m_fragment = std::move(record->fragment);
    url.serialise();
    return url;
}

void Url::serialise() {
    m_href = m_scheme + ":";
    if (m_host) {
        m_href += "//";
        if (!m_username.empty() || !m_password.empty()) {
            m_href += m_username;
            if (!m_password.empty()) m_href += ":" + m_password;
            m_href += "@";
        }
        m_href += *m_host;
        if (m_port) m_href += ":" + std::to_string(*m_port);
    } else if (!m_opaque_path && m_path.starts_with("//")) {
        // Without "/." a path starting with an empty segment would read back as a host.
        m_href += "/.";
    }
    m_href += m_path;
    if (m_query) m_href += "?" + *m_query;
    if (m_fragment) m_href += "#" + *m_fragment;
}

std::string Url::username() const { return m_username; }
std::string Url::password() const { return m_password; }

std::string Url::host() const {
    if (!m_host) return "";
    return m_port ? *m_host + ":" + std::to_string(*m_port) : *m_host;
}

std::string Url::hostname() const { return m_host.value_or(""); }
std::string Url::port() const { return m_port ? std::to_string(*m_port) : ""; }
std::string Url::pathname() const { return m_path; }
std::string Url::search() const { return m_query && !m_query->empty() ? "?" + *m_query : ""; }
std::string Url::hash() const { return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : ""; }
bool Url::is_special() const { return find_special(m_scheme) != nullptr; }

namespace {

bool has_tuple_origin(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// The address whose origin `url` carries: itself, or for "blob:" the address in its path.
std::optional<Url> origin_source(const Url& url) {
    if (has_tuple_origin(url.scheme())) return url;
    if (url.scheme() != "blob") return std::nullopt;
    auto inner = Url::parse(url.pathname());
    if (!inner || (inner->scheme() != "http" && inner->scheme() != "https")) return std::nullopt;
    return *inner;
}

} // namespace

std::string Url::origin() const {
    const auto source = origin_source(*this);
    if (!source) return "null";
    return source->scheme() + "://" + source->host();
}

bool Url::same_origin(const Url& other) const {
    const auto a = origin_source(*this);
    const auto b = origin_source(other);
    return a && b && a->m_scheme == b->m_scheme && a->m_host == b->m_host && a->m_port == b->m_port;
}

} // namespace shell
