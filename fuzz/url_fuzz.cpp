// Any address that parses must serialise to text that parses back to the same address,
// whether it was read alone or as a reference against a base. Its host is ASCII (an international
// domain name is kept in its "xn--" form only), and that form reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/url.hpp"

namespace {

void check_round_trip(const shell::Result<shell::Url>& url) {
    if (!url) return;
    auto again = shell::Url::parse(url->href());
    if (!again || again->href() != url->href()) std::abort();
    // The accessors and origin must agree with the re-read address too.
    if (again->origin() != url->origin() || again->pathname() != url->pathname() || again->host() != url->host() ||
        again->search() != url->search() || again->hash() != url->hash())
        std::abort();
    if (!url->same_origin(*again) && url->origin() != "null") std::abort();
    for (const char c : url->host()) {
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const shell::Url BASE = shell::Url::parse("http://user:pw@127.0.0.1:47300/a/b/c?q#f").value();
    static const shell::Url FILE_BASE = shell::Url::parse("file:///C:/dir/file").value();
    static const shell::Url OPAQUE_BASE = shell::Url::parse("data:text/plain,x").value();
    check_round_trip(shell::Url::parse(input));
    check_round_trip(shell::Url::parse(input, &BASE));
    check_round_trip(shell::Url::parse(input, &FILE_BASE));
    check_round_trip(shell::Url::parse(input, &OPAQUE_BASE));
    return 0;
}
