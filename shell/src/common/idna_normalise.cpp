// Normalization Form C: canonical decomposition, canonical ordering, canonical composition.
#include "common/idna.hpp"
#include "common/idna_lookup.hpp"
#include "common/idna_tables.hpp"

#include <algorithm>
#include <vector>

namespace shell::idna_detail {

unsigned combining_class(char32_t cp) {
    if (cp < 0x300) return 0;
    return idna_tables::CCC[run_of(idna_tables::CCC, idna_tables::CCC_SIZE, cp, 8)] & 0xFF;
}

} // namespace shell::idna_detail

namespace shell::idna {
namespace {

using idna_detail::combining_class;
using idna_tables::DECOMPOSITIONS;
using idna_tables::DECOMPOSITIONS_SIZE;

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t S_BASE = 0xAC00;
constexpr char32_t L_BASE = 0x1100;
constexpr char32_t V_BASE = 0x1161;
constexpr char32_t T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19;
constexpr char32_t V_COUNT = 21;
constexpr char32_t T_COUNT = 28;
constexpr char32_t N_COUNT = V_COUNT * T_COUNT;
constexpr char32_t S_COUNT = L_COUNT * N_COUNT;

void decompose(char32_t cp, std::u32string& out) {
    if (cp >= S_BASE && cp < S_BASE + S_COUNT) {
        const char32_t s = cp - S_BASE;
        out.push_back(L_BASE + s / N_COUNT);
        out.push_back(V_BASE + (s % N_COUNT) / T_COUNT);
        if (s % T_COUNT != 0) out.push_back(T_BASE + s % T_COUNT);
        return;
    }
    const auto* end = DECOMPOSITIONS + DECOMPOSITIONS_SIZE;
    const auto* it = std::lower_bound(DECOMPOSITIONS, end, cp, [](const auto& d, char32_t c) { return d.cp < c; });
    if (it == end || it->cp != cp) {
        out.push_back(cp);
        return;
    }
    decompose(it->first, out);
    if (it->second != 0) decompose(it->second, out);
}

std::optional<char32_t> compose(char32_t a, char32_t b) {
    if (a >= L_BASE && a < L_BASE + L_COUNT && b >= V_BASE && b < V_BASE + V_COUNT)
        return S_BASE + ((a - L_BASE) * V_COUNT + (b - V_BASE)) * T_COUNT;
    if (a >= S_BASE && a < S_BASE + S_COUNT && (a - S_BASE) % T_COUNT == 0 && b > T_BASE && b < T_BASE + T_COUNT)
        return a + (b - T_BASE);
    const auto* begin = idna_tables::COMPOSITIONS;
    const auto* end = begin + idna_tables::COMPOSITIONS_SIZE;
    const auto* it =
        std::lower_bound(begin, end, std::pair{a, b}, [](std::uint16_t i, std::pair<char32_t, char32_t> k) {
            const auto& d = DECOMPOSITIONS[i];
            return d.first < k.first || (d.first == k.first && d.second < k.second);
        });
    if (it == end || DECOMPOSITIONS[*it].first != a || DECOMPOSITIONS[*it].second != b) return std::nullopt;
    return static_cast<char32_t>(DECOMPOSITIONS[*it].cp);
}

} // namespace

std::u32string nfc(std::u32string_view text) {
    std::u32string d;
    d.reserve(text.size());
    for (const char32_t cp : text) decompose(cp, d);

    // Canonical ordering: a sort by class of each run of non-starters, kept stable by position (a sort,
    // not swaps, so that a long run costs n log n; std::stable_sort would need a deprecated buffer).
    struct Mark {
        unsigned cls;
        std::size_t pos;
        char32_t cp;
    };
    std::vector<Mark> marks(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) marks[i] = {combining_class(d[i]), i, d[i]};
    for (std::size_t i = 0; i < marks.size();) {
        std::size_t end = i;
        while (end < marks.size() && marks[end].cls != 0) ++end;
        if (end - i > 1) {
            std::sort(marks.begin() + static_cast<std::ptrdiff_t>(i), marks.begin() + static_cast<std::ptrdiff_t>(end),
                      [](const Mark& a, const Mark& b) { return a.cls != b.cls ? a.cls < b.cls : a.pos < b.pos; });
        }
        i = end == i ? i + 1 : end;
    }
    std::vector<unsigned> classes(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        classes[i] = marks[i].cls;
        d[i] = marks[i].cp;
    }

    std::u32string out;
    out.reserve(d.size());
    std::optional<std::size_t> starter;
    unsigned last_class = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        const unsigned cc = classes[i];
        if (starter) {
            // Blocked when something between the starter and this one has class 0 or at least its own.
            const bool adjacent = *starter + 1 == out.size();
            if (adjacent || (last_class != 0 && last_class < cc)) {
                if (const auto composed = compose(out[*starter], d[i])) {
                    out[*starter] = *composed;
                    continue;
                }
            }
        }
        if (cc == 0) starter = out.size();
        last_class = cc;
        out.push_back(d[i]);
    }
    return out;
}

} // namespace shell::idna
