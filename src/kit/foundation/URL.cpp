#include "kit/foundation/URL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <unicode/uidna.h>
#include <unicode/utf8.h>

namespace kit {

namespace {

constexpr auto npos = std::string::npos;

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
// A character that may stand anywhere outside the authority (a pchar, "/" or "?").
bool isPathQueryChar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

// True when every "%" in text[begin, end) starts a two-digit hexadecimal escape and every other
// character satisfies `allowed`.
template <class Predicate>
bool validRun(std::string_view text, std::size_t begin, std::size_t end, Predicate allowed) {
    for (std::size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= end) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme[0])) return false;
    for (char c : scheme) {
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// The parts of an authority "user:password@host:port", as offsets relative to its start.
struct AuthorityParts {
    std::size_t userInfoEnd = npos;  // index of '@'
    std::size_t hostStart = 0;
    std::size_t hostEnd = 0;
    std::size_t portStart = npos;  // index after ':'
};

std::optional<AuthorityParts> parseAuthority(std::string_view authority) {
    AuthorityParts parts;
    std::size_t at = authority.find('@');
    if (at != npos) {
        if (authority.find('@', at + 1) != npos) return std::nullopt;
        if (!validRun(authority, 0, at,
                      [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
            return std::nullopt;
        }
        parts.userInfoEnd = at;
        parts.hostStart = at + 1;
    }
    std::size_t i = parts.hostStart;
    if (i < authority.size() && authority[i] == '[') {
        std::size_t close = authority.find(']', i);
        if (close == npos || close == i + 1) return std::nullopt;
        for (std::size_t k = i + 1; k < close; ++k) {
            char c = authority[k];
            if (!(isHex(c) || c == ':' || c == '.')) return std::nullopt;
        }
        parts.hostEnd = close + 1;
    } else {
        std::size_t colon = authority.find(':', i);
        parts.hostEnd = colon == npos ? authority.size() : colon;
        if (!validRun(authority, i, parts.hostEnd,
                      [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
            return std::nullopt;
        }
    }
    if (parts.hostEnd < authority.size()) {
        if (authority[parts.hostEnd] != ':') return std::nullopt;
        parts.portStart = parts.hostEnd + 1;
        std::string_view port = authority.substr(parts.portStart);
        if (port.size() > 5) return std::nullopt;
        long value = 0;
        for (char c : port) {
            if (!isDigit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return std::nullopt;
    }
    return parts;
}

// An authority's text and its parts.
struct SplitAuthority {
    std::string_view text;
    AuthorityParts parts;
};

// The authority at [start, end) of a URL's text, split; nothing when the URL has none (start is
// npos) or it does not parse.
std::optional<SplitAuthority> splitAuthority(std::string_view text, std::size_t start,
                                             std::size_t end) {
    if (start == npos) return std::nullopt;
    std::string_view authority = text.substr(start, end - start);
    auto parts = parseAuthority(authority);
    if (!parts) return std::nullopt;
    return SplitAuthority{authority, *parts};
}

// The "user:password" before the '@' of that authority, when it has one.
std::optional<std::string_view> splitUserInfo(std::string_view text, std::size_t start,
                                              std::size_t end) {
    auto authority = splitAuthority(text, start, end);
    if (!authority || authority->parts.userInfoEnd == npos) return std::nullopt;
    return authority->text.substr(0, authority->parts.userInfoEnd);
}

// A reference split into its five parts (RFC 3986 section 5).
struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string compose() const {
        std::string out;
        if (scheme) out += *scheme + ":";
        if (authority) out += "//" + *authority;
        out += path;
        if (query) out += "?" + *query;
        if (fragment) out += "#" + *fragment;
        return out;
    }
};

std::string removeDotSegments(std::string_view input) {
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            std::size_t slash = out.rfind('/');
            out.erase(slash == npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            std::size_t next = in.find('/', 1);
            out += in.substr(0, next);
            in.erase(0, next == npos ? in.size() : next);
        }
    }
    return out;
}

class IDNA {
  public:
    IDNA() {
        UErrorCode status = U_ZERO_ERROR;
        handle_.reset(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status));
        if (U_FAILURE(status)) handle_.reset();
    }

    std::optional<std::string> convert(std::string_view name, bool toASCII) const {
        if (!handle_ || name.empty()) return std::nullopt;
        std::string out(name.size() * 4 + 64, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            auto fn = toASCII ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
            int32_t length = fn(handle_.get(), name.data(), static_cast<int32_t>(name.size()),
                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                out.assign(static_cast<std::size_t>(length) + 1, '\0');
                continue;
            }
            if (U_FAILURE(status) || info.errors != 0) return std::nullopt;
            out.resize(static_cast<std::size_t>(length));
            return out;
        }
        return std::nullopt;
    }

  private:
    struct Closer {
        void operator()(UIDNA* idna) const { uidna_close(idna); }
    };
    std::unique_ptr<UIDNA, Closer> handle_;
};

const IDNA& idna() {
    static const IDNA instance;  // ICU's converter is safe to share for conversions
    return instance;
}

bool validUTF8(std::string_view text) {
    int32_t i = 0;
    int32_t length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::optional<URL> URL::parse(std::string text, bool allowEmpty) {
    if (text.empty() && !allowEmpty) return std::nullopt;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return std::nullopt;
    }
    URL url;
    std::string_view t = text;
    std::size_t first = t.find_first_of(":/?#");
    std::size_t pos = 0;
    if (first != npos && t[first] == ':') {
        // A colon before any "/", "?" or "#" ends a scheme; a relative reference cannot have one.
        if (!validScheme(t.substr(0, first))) return std::nullopt;
        url.schemeEnd_ = first;
        pos = first + 1;
    }
    if (t.substr(pos, 2) == "//") {
        url.authorityStart_ = pos + 2;
        url.authorityEnd_ = t.find_first_of("/?#", url.authorityStart_);
        if (url.authorityEnd_ == npos) url.authorityEnd_ = t.size();
        if (!parseAuthority(
                t.substr(url.authorityStart_, url.authorityEnd_ - url.authorityStart_))) {
            return std::nullopt;
        }
        pos = url.authorityEnd_;
    }
    url.pathStart_ = pos;
    url.pathEnd_ = t.find_first_of("?#", pos);
    if (url.pathEnd_ == npos) url.pathEnd_ = t.size();
    std::size_t end = url.pathEnd_;
    if (end < t.size() && t[end] == '?') {
        url.queryStart_ = end + 1;
        end = t.find('#', url.queryStart_);
        if (end == npos) end = t.size();
    }
    if (end < t.size()) url.fragmentStart_ = end + 1;

    auto pathChar = [](char c) { return isPathQueryChar(c) && c != '?'; };
    if (!validRun(t, url.pathStart_, url.pathEnd_, pathChar)) return std::nullopt;
    if (url.queryStart_ != npos) {
        std::size_t queryEnd = url.fragmentStart_ == npos ? t.size() : url.fragmentStart_ - 1;
        if (!validRun(t, url.queryStart_, queryEnd, isPathQueryChar)) return std::nullopt;
    }
    if (url.fragmentStart_ != npos && !validRun(t, url.fragmentStart_, t.size(), isPathQueryChar)) {
        return std::nullopt;
    }
    url.text_ = std::move(text);
    return url;
}

std::optional<URL> URL::URLWithString(std::string_view text) {
    return parse(std::string(text));
}

std::optional<URL> URL::URLWithString(std::string_view text, const URL& base) {
    // An empty reference means the base itself (without its fragment).
    auto reference = parse(std::string(text), true);
    if (!reference) return std::nullopt;
    auto split = [](const URL& u) {
        Parts p;
        p.scheme = u.scheme();
        if (u.authorityStart_ != npos) {
            p.authority = u.text_.substr(u.authorityStart_, u.authorityEnd_ - u.authorityStart_);
        }
        p.path = u.escapedPath();
        p.query = u.query();
        p.fragment = u.fragment();
        return p;
    };
    Parts r = split(*reference);
    Parts b = split(base);
    Parts target;
    if (r.scheme) {
        target = r;
        target.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            target.authority = r.authority;
            target.path = removeDotSegments(r.path);
            target.query = r.query;
        } else {
            if (r.path.empty()) {
                target.path = b.path;
                target.query = r.query ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    target.path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.authority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        std::size_t slash = b.path.rfind('/');
                        merged = (slash == npos ? "" : b.path.substr(0, slash + 1)) + r.path;
                    }
                    target.path = removeDotSegments(merged);
                }
                target.query = r.query;
            }
            target.authority = b.authority;
        }
        target.scheme = b.scheme;
    }
    target.fragment = r.fragment;
    return parse(target.compose());
}

std::optional<URL> URL::URLWithUnicodeString(std::string_view text) {
    std::string out;
    std::size_t hostStart = npos;
    std::size_t hostEnd = npos;
    std::size_t first = text.find_first_of(":/?#");
    std::size_t pos = first != npos && text[first] == ':' ? first + 1 : 0;
    if (text.substr(pos, 2) == "//") {
        std::size_t authorityEnd = text.find_first_of("/?#", pos + 2);
        if (authorityEnd == npos) authorityEnd = text.size();
        std::size_t at = text.rfind('@', authorityEnd);
        hostStart = at != npos && at >= pos + 2 ? at + 1 : pos + 2;
        hostEnd = text.find(':', hostStart);
        if (hostEnd == npos || hostEnd > authorityEnd) hostEnd = authorityEnd;
        if (hostStart < text.size() && text[hostStart] == '[') hostEnd = hostStart;  // IPv6
    }
    for (std::size_t i = 0; i < text.size();) {
        if (i == hostStart && hostEnd > hostStart) {
            std::string_view host = text.substr(hostStart, hostEnd - hostStart);
            bool ascii = true;
            for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (ascii) {
                out += host;
            } else {
                auto converted = hostToASCII(host);
                if (!converted) return std::nullopt;
                out += *converted;
            }
            i = hostEnd;
            continue;
        }
        auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x80) {
            out += escapeForQuery(text.substr(i, 1), "");
        } else {
            out += text[i];
        }
        ++i;
    }
    if (!validUTF8(text)) return std::nullopt;
    return parse(std::move(out));
}

URL URL::fileURLWithPath(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        std::string cwd(4096, '\0');
        if (getcwd(cwd.data(), cwd.size()) != nullptr) {
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
        } else {
            cwd.assign(1, '/');  // not = "/": g++ 12 at -O3 misreads that copy as overlapping
        }
        if (cwd.back() != '/') cwd += '/';
        absolute = cwd + absolute;
    }
    // As on the platform, a path naming a directory gets a trailing slash.
    struct stat info {};
    if (absolute.back() != '/' && ::stat(absolute.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        absolute += '/';
    }
    std::string text = "file://" + escapeForQuery(absolute, kPathAllowedCharacters);
    auto url = parse(std::move(text));
    return *url;  // every byte outside the path set was escaped, so this always parses
}

std::optional<std::string> URL::scheme() const {
    if (schemeEnd_ == npos) return std::nullopt;
    return text_.substr(0, schemeEnd_);
}

std::string URL::resourceSpecifier() const {
    if (schemeEnd_ == npos) return text_;
    return text_.substr(schemeEnd_ + 1);
}

std::optional<std::string> URL::host() const {
    auto authority = splitAuthority(text_, authorityStart_, authorityEnd_);
    if (!authority) return std::nullopt;
    const AuthorityParts& parts = authority->parts;
    if (parts.hostEnd == parts.hostStart) return std::nullopt;
    std::string_view host =
        authority->text.substr(parts.hostStart, parts.hostEnd - parts.hostStart);
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    return std::string(host);
}

std::optional<int> URL::port() const {
    auto authority = splitAuthority(text_, authorityStart_, authorityEnd_);
    if (!authority) return std::nullopt;
    const std::size_t portStart = authority->parts.portStart;
    if (portStart == npos || portStart == authority->text.size()) return std::nullopt;
    int value = 0;
    for (char c : authority->text.substr(portStart)) value = value * 10 + (c - '0');
    return value;
}

std::optional<std::string> URL::user() const {
    auto info = splitUserInfo(text_, authorityStart_, authorityEnd_);
    if (!info) return std::nullopt;
    std::string_view name = info->substr(0, info->find(':'));
    auto decoded = unescape(name);
    return decoded ? *decoded : std::string(name);
}

std::optional<std::string> URL::password() const {
    auto info = splitUserInfo(text_, authorityStart_, authorityEnd_);
    if (!info) return std::nullopt;
    std::size_t colon = info->find(':');
    if (colon == npos) return std::nullopt;
    return std::string(info->substr(colon + 1));
}

std::string URL::escapedPath() const {
    return text_.substr(pathStart_, pathEnd_ - pathStart_);
}

std::string URL::path() const {
    std::string raw = escapedPath();
    // An opaque URL ("mailto:a@b", "tavrinbrowser:home") has no path, only a specifier.
    if (schemeEnd_ != npos && authorityStart_ == npos && (raw.empty() || raw[0] != '/')) return {};
    if (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    auto decoded = unescape(raw);
    return decoded ? *decoded : raw;
}

std::optional<std::string> URL::query() const {
    if (queryStart_ == npos) return std::nullopt;
    std::size_t end = fragmentStart_ == npos ? text_.size() : fragmentStart_ - 1;
    return text_.substr(queryStart_, end - queryStart_);
}

std::optional<std::string> URL::fragment() const {
    if (fragmentStart_ == npos) return std::nullopt;
    return text_.substr(fragmentStart_);
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    if (p.empty() || p == "/") return p;
    return p.substr(p.rfind('/') + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    if (dot == npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

std::vector<std::string> URL::pathComponents() const {
    std::string p = path();
    std::vector<std::string> out;
    if (p.empty()) return out;
    if (p[0] == '/') out.push_back("/");
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        if (slash == npos) slash = p.size();
        if (slash > start) out.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

bool URL::isFileURL() const {
    auto s = scheme();
    if (!s || s->size() != 4) return false;
    std::string lower;
    for (char c : *s) lower += static_cast<char>(c | 0x20);
    return lower == "file";
}

std::string escapeForQuery(std::string_view text, std::string_view allowed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && allowed.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kDigits[u >> 4];
            out += kDigits[u & 15];
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (!validUTF8(out)) return std::nullopt;
    return out;
}

std::optional<std::string> hostToASCII(std::string_view host) {
    return idna().convert(host, true);
}

std::optional<std::string> hostToUnicode(std::string_view host) {
    return idna().convert(host, false);
}

}  // namespace kit
