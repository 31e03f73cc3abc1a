/*
 * Turns search text into a case-insensitive wide regular expression and walks a parser's tree with
 * it. NamePattern::Make chooses between an ECMAScript expression and a glob, which GlobExpression
 * converts. Either one is compiled under a Unicode locale that is looked up once. Matches converts
 * each UTF-8 name to wide text and searches it. SearchNames runs a Walker below each top-level
 * folder, building each hit's path from the folder names on the way down.
 */
#include "scan/NameSearch.h"

#include <locale>
#include <stdexcept>

#include "core/Limits.h"
#include "core/TextEncoding.h"

namespace tarnwell {

namespace {
// A damaged volume can link folders very deep; no real tree is deeper.
constexpr std::size_t kMaxDepth = limits::kMaxFolderDepth;
}  // namespace

std::wstring Utf8ToWide(const std::string& s) {
    std::string clean = SanitizeUtf8(s);
    std::wstring out;
    out.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size();) {
        auto b = static_cast<unsigned char>(clean[i]);
        // The lead byte gives the length: 110xxxxx two, 1110xxxx three, anything else four.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // The bound on i + k stops a sequence cut by the end of the string at its last byte.
        for (std::size_t k = 1; k < len && i + k < clean.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        out += static_cast<wchar_t>(cp);
        i += len;
    }
    return out;
}

namespace {
// Case folding beyond ASCII needs a Unicode locale; the process's may be "C".
const std::locale& UnicodeLocale() {
    // Built once on first use: the first name the library accepts, else a copy of the global
    // locale.
    static const std::locale locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            try {
                return std::locale(name);
            } catch (const std::runtime_error&) {
            }
        }
        return std::locale();
    }();
    return locale;
}
}  // namespace

namespace {
std::wregex Compile(const std::wstring& expression) {
    std::wregex compiled;
    // imbue comes before assign because imbuing a basic_regex discards the expression it held.
    compiled.imbue(UnicodeLocale());
    compiled.assign(expression, std::regex::ECMAScript | std::regex::icase);
    return compiled;
}

// People type "*.jpg" whatever the box says; those are never meant as expressions.
// What a person typing a file name pattern means: "*.jpg", "IMG_*", "IMG_00?.JPG".
// A pattern with characters only an expression uses, or ".*" or ".?", is an
// expression.
bool LooksLikeGlob(const std::string& pattern) {
    // A leading "*" or any "*." settles it at once, even with expression characters: "*.(jpg)" is
    // a glob.
    if ((!pattern.empty() && pattern.front() == '*') || pattern.find("*.") != std::string::npos) return true;
    if (pattern.find_first_of("*?") == std::string::npos) return false;
    if (pattern.find_first_of("\\^$+(){}") != std::string::npos) return false;
    // A quantifier after "." or "]" is expression syntax, so "IMG.*" and "[0-9]*" stay expressions
    // while "IMG_00?.JPG" is a glob.
    return pattern.find(".*") == std::string::npos && pattern.find(".?") == std::string::npos &&
           pattern.find("]*") == std::string::npos && pattern.find("]?") == std::string::npos;
}

// The expression that matches what the glob matches, anchored at both ends.
// "*" and "?" take any character, line breaks too: names may hold them.
std::wstring GlobExpression(const std::wstring& glob) {
    static const std::wstring kSpecial = L"^$\\.*+?()[]{}|";
    const std::size_t n = glob.size();
    std::wstring out = L"^(?:";
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t c = glob[i];
        if (c == L'*') {
            // Written as [\s\S] because ECMAScript "." stops at line breaks.
            out += L"[\\s\\S]*";
        } else if (c == L'?') {
            out += L"[\\s\\S]";
        } else if (c == L'|') {
            // Left unescaped, so "*.jpg|*.png" becomes ^(?:[\s\S]*\.jpg|[\s\S]*\.png)$ and the
            // group anchors each alternative.
            out += L'|';
        } else if (c == L'[') {
            std::size_t first = i + 1;
            const bool negated = first < n && (glob[first] == L'!' || glob[first] == L'^');
            if (negated) ++first;
            std::size_t close = first < n && glob[first] == L']' ? first + 1 : first;  // "[]a]" holds "]"
            while (close < n && glob[close] != L']') ++close;
            if (close >= n) {  // no closing bracket: the bracket is itself
                out += L"\\[";
                continue;
            }
            out += negated ? L"[^" : L"[";
            for (std::size_t k = first; k < close; ++k) {
                // These four would close, nest, escape or negate inside an ECMAScript set; "-"
                // passes, so ranges work.
                if (glob[k] == L'\\' || glob[k] == L']' || glob[k] == L'[' || glob[k] == L'^') out += L'\\';
                out += glob[k];
            }
            out += L']';
            // The loop's increment then steps past the closing bracket.
            i = close;
        } else {
            if (kSpecial.find(c) != std::wstring::npos) out += L'\\';
            out += c;
        }
    }
    return out + L")$";
}
}  // namespace

std::optional<NamePattern> NamePattern::Make(const std::string& pattern) {
    const std::wstring wide = Utf8ToWide(pattern);
    if (!LooksLikeGlob(pattern)) {
        try {
            // An expression that fails to compile is retried as a glob only if it holds "*" or
            // "?", such as "(?"; otherwise the pattern is invalid.
            return NamePattern(Compile(wide), false);
        } catch (const std::regex_error&) {
            if (pattern.find_first_of("*?") == std::string::npos) return std::nullopt;
        }
    }
    try {
        return NamePattern(Compile(GlobExpression(wide)), true);
    } catch (const std::regex_error&) {  // a set such as "[z-a]"
        return std::nullopt;
    }
}

bool NamePattern::Matches(const std::string& name) const {
    try {
        // A search, not a whole match: an expression may hit anywhere in the name, while a glob's
        // anchors make it cover all of it.
        return std::regex_search(Utf8ToWide(name), expression_);
    } catch (const std::regex_error&) {  // too complex for this name: no hit
        return false;
    }
}

std::string SearchHit::DisplayPath(const std::string& rootName, const char* separator) const {
    std::string s = rootName;
    for (const auto& name : path) s += separator + name;
    return s;
}

std::string SearchHit::RelativePath() const {
    std::string s;
    for (const auto& name : path) s += (s.empty() ? "" : "/") + name;
    return s;
}

namespace {
struct Walker {
    FileSystemParser& parser;
    const NamePattern& pattern;
    const std::function<void(const SearchHit&)>& onHit;
    const std::function<bool()>& keepGoing;
    std::vector<std::string> path;
    bool stopped = false;

    void Folder(RowId folder) {
        // Depth is the path length, which includes the top-level name but not unnamed folders;
        // anything deeper is skipped without a word.
        if (path.size() > kMaxDepth) return;
        for (RowId r = parser.FirstChild(folder); r != kNoRow; r = parser.NextSibling(r)) {
            if (!keepGoing()) {
                stopped = true;
                return;
            }
            EntryInfo info = parser.Info(r);
            if (info.folder) {
                bool named = !info.name.empty();
                // An unnamed folder adds no component, so its files show as lying in its parent.
                if (named) path.push_back(info.name);
                Folder(r);
                if (named) path.pop_back();
                // A stop deep down unwinds every level without visiting further siblings.
                if (stopped) return;
            } else if (pattern.Matches(info.name)) {
                path.push_back(info.name);
                onHit({r, path});
                path.pop_back();
            }
        }
    }
};
}  // namespace

SearchEnd SearchNames(FileSystemParser& parser, const std::string& text,
                      const std::function<void(const SearchHit&)>& onHit, const std::function<bool()>& keepGoing,
                      ProgressSink& progress) {
    // Empty text finds nothing but is not an error.
    if (text.empty()) return SearchEnd::Finished;
    auto pattern = NamePattern::Make(text);
    if (!pattern) return SearchEnd::InvalidPattern;
    Walker walker{parser, *pattern, onHit, keepGoing, {}};
    for (RowId top = parser.FirstChild(parser.Root()); top != kNoRow; top = parser.NextSibling(top)) {
        if (!keepGoing()) return SearchEnd::Stopped;
        EntryInfo info = parser.Info(top);
        if (info.folder && parser.FirstChild(top) != kNoRow) {
            std::uint64_t count = parser.CountFiles(top);
            // The range is this folder's file count, yet the position only goes to 0 before the
            // walk and to the full count after it.
            progress.SetRange(0, static_cast<std::int64_t>(count));
            progress.SetPosition(0);
            // Reset for each top-level folder; the walk pushes and pops the names below it.
            walker.path = {info.name};
            walker.Folder(top);
            progress.SetPosition(static_cast<std::int64_t>(count));
            if (walker.stopped) return SearchEnd::Stopped;
        } else if (pattern->Matches(info.name)) {
            onHit({top, {info.name}});  // a folder without children is matched like a file
        }
    }
    return SearchEnd::Finished;
}

}  // namespace tarnwell
