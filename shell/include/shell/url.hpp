#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// A web address, parsed and serialised by the WHATWG URL Standard.
class Url {
public:
    // Parses `input` as an absolute URL, or as a reference resolved against `base`.
    [[nodiscard]] static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    // Resolves `reference` against this address, as a link in a page would.
    [[nodiscard]] Result<Url> join(std::string_view reference) const { return parse(reference, this); }

    // The normalised serialisation.
    [[nodiscard]] const std::string& href() const { return m_href; }
    [[nodiscard]] const std::string& scheme() const { return m_scheme; } // lower case, no colon
    [[nodiscard]] std::string protocol() const { return m_scheme + ":"; }
    [[nodiscard]] std::string username() const;
    [[nodiscard]] std::string password() const;
    [[nodiscard]] std::string host() const; // hostname plus ":port" when a port is set
    [[nodiscard]] std::string hostname() const; // serialised host, "[...]" for IPv6
    [[nodiscard]] std::string port() const; // "" when none or the scheme's default
    [[nodiscard]] std::optional<std::uint16_t> port_number() const { return m_port; }
    [[nodiscard]] std::string pathname() const;
    [[nodiscard]] std::string search() const; // "" or "?..."
    [[nodiscard]] std::string hash() const; // "" or "#..."
    [[nodiscard]] bool is_special() const;

    // The serialised origin: scheme "://" host [":" port] for tuple origins, else "null".
    [[nodiscard]] std::string origin() const;
    // Same scheme, host and port (tuple origins only; opaque origins are never the same).
    [[nodiscard]] bool same_origin(const Url& other) const;

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    void serialise();

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host; // serialised host; absent for hostless addresses
    std::optional<std::uint16_t> m_port;
    std::string m_path; // serialised path (opaque or "/a/b")
    bool m_opaque_path = false;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_href;
};

} // namespace shell
