// Trigger forms run natively: recognised from the text's tokens as Lua
// reads them, run through the same engine functions the script API calls.
#include "kavrin/script/NativeTrigger.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Random.h"

namespace kavrin::script::detail {
namespace {

// The enum value of a function is its index in every table here: kNames, g_host, the name slots on
// the check thread's stack and the arrays of g_globalChecks. The enum's last member, Count, gives
// their size.
constexpr std::size_t kFunctions = static_cast<std::size_t>(NativeFunction::Count);

struct FunctionName {
    const char* name;
    int parameters;  // a draw's number parameters before the stream; 0 else
};

// The order must be that of NativeFunction, because call() turns the index of a matched name
// straight into the enum value. A row out of place would run one function under another's name.
constexpr FunctionName kNames[kFunctions] = {
    {"uniform", 2},    {"exponential", 2},  {"normal", 2}, {"triangular", 3}, {"lognormal", 3},
    {"weibull", 3},    {"gamma", 3},        {"erlang", 3}, {"duniform", 2},   {"bernoulli", 3},
    {"stopobject", 0}, {"resumeobject", 0}, {"param", 0},
};

// The checks read the globals on a thread of their own, whose stack holds
// the globals table at 1, the names at kFirstName on, and one slot the
// reads use at the top, so a check neither touches the running stack nor
// looks anything up but the global itself.
lua_State* g_checks = nullptr;
// The C function each name stood for when the state was made, as recordHostFunctions found it;
// null where the global held no C function.
lua_CFunction g_host[kFunctions] = {};
constexpr int kFirstName = 2;
// With the 13 names at slots 2 to 14, the scratch slot is 15, the top of the check thread's stack.
constexpr int kScratch = kFirstName + static_cast<int>(kFunctions);

// ---- reading the text as Lua's lexer does, for the few tokens a form has ----

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The ASCII ranges are spelled out so that the process locale has no say in what counts as a name.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text is a view into the source being read, so a token is good only as long as that source.
// Offset and line are those of the token's first character, after any blanks and comments.
struct Token {
    enum class Kind : std::uint8_t { End, Name, Number, Punct, Unknown };
    Kind kind = Kind::End;
    std::string_view text;
    std::size_t offset = 0;
    int line = 1;
    // Tells which value field is filled: integerValue when true, floatValue when false. Lua tells
    // 5 from 5.0, and param(i) takes only the former.
    bool integer = false;
    std::int64_t integerValue = 0;
    double floatValue = 0;
};

// Reads forward only, one token per call of next(). What it does not know becomes an Unknown
// token, which no rule of the parser accepts, so the whole text is then refused rather than half
// understood.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    Token next() {
        if (!skipSpace()) return unknown();
        Token t;
        t.offset = pos_;
        t.line = line_;
        if (pos_ >= s_.size()) return t;
        const char c = s_[pos_];
        if (isNameStart(c)) {
            std::size_t end = pos_;
            while (end < s_.size() && isNameChar(s_[end])) ++end;
            t.kind = Token::Kind::Name;
            t.text = s_.substr(pos_, end - pos_);
            pos_ = end;
            return t;
        }
        // A point starts a numeral only before a digit: ".5" is one, while a lone "." or ".." ends
        // up Unknown.
        if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) return numeral(t);
        if (c == '(' || c == ')' || c == ',' || c == ';' || c == '-') {
            t.kind = Token::Kind::Punct;
            t.text = s_.substr(pos_, 1);
            ++pos_;
            return t;
        }
        return unknown();
    }

private:
    Token unknown() {
        Token t;
        t.kind = Token::Kind::Unknown;
        return t;
    }

    // A line ends at "\n", "\r", "\r\n" or "\n\r".
    void newline() {
        const char c = s_[pos_++];
        // The second character is swallowed only if it differs from the first: "\r\n" is one line
        // end, "\n\n" is two.
        if (pos_ < s_.size() && (s_[pos_] == '\n' || s_[pos_] == '\r') && s_[pos_] != c) ++pos_;
        ++line_;
    }

    // Skips blanks and line comments; false at a long comment.
    bool skipSpace() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n' || c == '\r') {
                newline();
            } else if (isSpace(c)) {
                ++pos_;
            } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
                // Any "--[" is refused, even where Lua would see a plain line comment such as "--[
                // x", which saves telling the two apart.
                if (pos_ + 2 < s_.size() && s_[pos_ + 2] == '[') return false;
                // The comment is skipped up to its line end but not past it, so that the next
                // round counts the line through newline().
                pos_ += 2;
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
        return true;
    }

    // The numeral Lua reads here, taken only in decimal notation.
    Token numeral(Token t) {
        // Works in two passes. The first takes as long a run as Lua's lexer would, hex digits and
        // repeated points included; the second accepts it only if all of it is a plain decimal. So
        // "1..2" is one run and refused, not read as 1 followed by something else.
        std::size_t end = pos_;
        bool dot = false, exponent = false;
        while (end < s_.size()) {
            const char c = s_[end];
            if (c == 'e' || c == 'E') {
                exponent = true;
                ++end;
                if (end < s_.size() && (s_[end] == '+' || s_[end] == '-')) ++end;
            } else if (isHexDigit(c) || c == '.') {
                dot = dot || c == '.';
                ++end;
            } else {
                break;
            }
        }
        t.text = s_.substr(pos_, end - pos_);
        pos_ = end;
        // A name character right after the run makes it malformed or hex: "0x10" stops at the x
        // and "3px" at the p, and both are refused here.
        if (pos_ < s_.size() && isNameStart(s_[pos_])) return unknown();
        // Digits, a point and digits, an exponent: nothing else (no hex).
        std::size_t k = 0, digits = 0;
        while (k < t.text.size() && isDigit(t.text[k])) ++k, ++digits;
        if (k < t.text.size() && t.text[k] == '.') {
            ++k;
            while (k < t.text.size() && isDigit(t.text[k])) ++k, ++digits;
        }
        if (digits == 0) return unknown();
        if (k < t.text.size() && (t.text[k] == 'e' || t.text[k] == 'E')) {
            ++k;
            if (k < t.text.size() && (t.text[k] == '+' || t.text[k] == '-')) ++k;
            std::size_t expDigits = 0;
            while (k < t.text.size() && isDigit(t.text[k])) ++k, ++expDigits;
            if (expDigits == 0) return unknown();
        }
        if (k != t.text.size()) return unknown();
        t.kind = Token::Kind::Number;
        if (!dot && !exponent) {
            // A decimal integer Lua keeps as an integer: one that fits.
            if (t.text.size() > 18) return unknown();
            t.integer = true;
            // At most 18 digits reach this point, so the value stays below 10^18 and neither this
            // conversion nor a later minus can overflow. Some 19-digit integers would fit too, but
            // are refused with the rest.
            std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.integerValue);
            return t;
        }
        const auto parsed = std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.floatValue);
        if (parsed.ec != std::errc() || parsed.ptr != t.text.data() + t.text.size()) {
            // Out of range: Lua's strtod gives an infinity or a zero, but
            // that is rare enough to leave to the interpreter.
            return unknown();
        }
        return t;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

bool isPunct(const Token& t, char c) { return t.kind == Token::Kind::Punct && t.text[0] == c; }

// A numeric constant: a numeral, perhaps after a minus (Lua folds "-5" to
// the integer -5, so "-0" is zero, not minus zero).
struct Constant {
    bool integer = false;
    std::int64_t integerValue = 0;
    // Filled for both kinds, so that a draw's parameter can be read without asking which kind it
    // was.
    double value = 0;
};

// A recursive descent with one token of lookahead in current_. Each rule starts at its own first
// token and leaves current_ on the one after its last. A false from any rule makes program()
// return null, so a partly filled statement never gets out.
class Parser {
public:
    Parser(std::string_view source, std::string_view chunkName) : lexer_(source), chunkName_(chunkName) { advance(); }

    // Takes calls, with or without semicolons between them, and at most one return, which must be
    // last. An empty text, or one of semicolons alone, gives a trigger with no statements, not
    // null.
    std::unique_ptr<NativeTrigger> program() {
        auto trigger = std::make_unique<NativeTrigger>();
        for (;;) {
            if (current_.kind == Token::Kind::End) return trigger;
            if (isPunct(current_, ';')) {
                advance();
                continue;
            }
            if (current_.kind != Token::Kind::Name) return nullptr;
            NativeStatement s;
            s.offset = current_.offset;
            s.line = current_.line;
            if (current_.text == "return") {
                advance();
                if (!returned(s)) return nullptr;
                // Lua's grammar allows one semicolon after a return and nothing further, hence a
                // single test here and not a loop.
                if (isPunct(current_, ';')) advance();
                if (current_.kind != Token::Kind::End) return nullptr;
                trigger->statements.push_back(std::move(s));
                return trigger;
            }
            if (!call(s)) return nullptr;
            s.kind = NativeStatement::Kind::Call;
            trigger->statements.push_back(std::move(s));
            // Tested after the push: eight calls pass and the ninth is refused. A return after
            // eight calls leaves by the branch above, so a trigger can hold nine statements.
            if (trigger->statements.size() > kMaxStatements) return nullptr;
        }
    }

private:
    static constexpr std::size_t kMaxStatements = 8;

    void advance() { current_ = lexer_.next(); }

    bool returned(NativeStatement& s) {
        if (current_.kind == Token::Kind::End || isPunct(current_, ';')) {
            s.kind = NativeStatement::Kind::ReturnNothing;
            return true;
        }
        if (current_.kind == Token::Kind::Name) {
            s.kind = NativeStatement::Kind::ReturnCall;
            return call(s);
        }
        Constant c;
        if (!constant(c)) return false;
        s.kind = NativeStatement::Kind::ReturnNumber;
        s.number[0] = c.value;
        return true;
    }

    bool constant(Constant& c) {
        bool minus = false;
        // Only one minus is taken: "- 5" is a constant, "- -5" is not, and "--5" never gets here
        // because the lexer skips it as a comment.
        if (isPunct(current_, '-')) {
            minus = true;
            advance();
        }
        if (current_.kind != Token::Kind::Number) return false;
        c.integer = current_.integer;
        if (c.integer) {
            // Negating the integer before the conversion is what makes "-0" plain zero; "-0.0"
            // takes the other branch and stays minus zero.
            c.integerValue = minus ? -current_.integerValue : current_.integerValue;
            c.value = static_cast<double>(c.integerValue);
        } else {
            c.value = minus ? -current_.floatValue : current_.floatValue;
        }
        advance();
        return true;
    }

    // An argument read as optTruncated reads it.
    static int truncated(const Constant& c) {
        if (c.integer) return clampedInt(c.integerValue);
        const double f = c.value;
        // lua_tointegerx also accepts a float with an integral value, so 3.0 gives 3 and 3e9 is
        // clamped to 2147483647. The bounds are those of a 64-bit integer and keep the cast
        // defined; the upper one is strict because 2^63 itself does not fit.
        if (std::floor(f) == f && f >= -9223372036854775808.0 && f < 9223372036854775808.0)
            return clampedInt(static_cast<lua_Integer>(f));
        return Variant::truncate(f);
    }

    // name ( arguments ) for a function a form may call; the arguments are
    // those the function takes without raising.
    bool call(NativeStatement& s) {
        if (current_.kind != Token::Kind::Name) return false;
        std::size_t f = 0;
        while (f < kFunctions && current_.text != kNames[f].name) ++f;
        // param is in the table so that its global can be checked too, but it is no statement by
        // itself: it is accepted only as the argument of stopobject or resumeobject.
        if (f >= kFunctions || f == static_cast<std::size_t>(NativeFunction::Param)) return false;
        s.function = static_cast<NativeFunction>(f);
        s.where = where(current_.line);
        advance();
        if (!isPunct(current_, '(')) return false;
        advance();
        // The forms are stopobject(param(1)), stopobject(param(1), 3) and resumeobject(param(1)).
        // The optional state of stopobject travels in the stream field, which these calls do not
        // need for a stream.
        if (s.function == NativeFunction::Stopobject || s.function == NativeFunction::Resumeobject) {
            if (!param(s)) return false;
            if (s.function == NativeFunction::Stopobject && isPunct(current_, ',')) {
                advance();
                Constant state;
                if (!constant(state)) return false;
                s.stream = truncated(state);
            }
        } else {
            const int parameters = kNames[f].parameters;
            int given = 0;
            Constant c;
            for (;;) {
                // For uniform(1, 5, 2) the first two constants go to number[0] and number[1] and
                // the third to stream. A fourth argument finds given at 3, above the 2 parameters,
                // and refuses the form.
                if (given > parameters || !constant(c)) return false;
                if (given < parameters)
                    s.number[given] = c.value;
                else
                    s.stream = truncated(c);
                ++given;
                if (!isPunct(current_, ',')) break;
                advance();
            }
            // The stream may be left out, the parameters may not: uniform(1) is refused.
            if (given < parameters) return false;
        }
        if (!isPunct(current_, ')')) return false;
        advance();
        // A call followed by anything but the next statement or the end is
        // part of a longer expression.
        return current_.kind == Token::Kind::End || current_.kind == Token::Kind::Name || isPunct(current_, ';');
    }

    // param(i) for i in 1..10.
    bool param(NativeStatement& s) {
        if (current_.kind != Token::Kind::Name || current_.text != "param") return false;
        advance();
        if (!isPunct(current_, '(')) return false;
        advance();
        // The argument must be written as an integer numeral: param(2.0) fails on the integer
        // flag, and param(-1) because the minus is a token of its own.
        if (current_.kind != Token::Kind::Number || !current_.integer || current_.integerValue < 1 ||
            current_.integerValue > static_cast<std::int64_t>(std::tuple_size_v<kavrin::CodeArgs>))
            return false;
        s.param = static_cast<int>(current_.integerValue);
        advance();
        if (!isPunct(current_, ')')) return false;
        advance();
        return true;
    }

    // The interpreter's position prefix: the chunk's short name (a "="
    // name cut to 59 bytes) and the line.
    std::string where(int line) const {
        // The test for an empty name comes first because the name's first character is read next.
        std::string_view shortName = chunkName_.substr(chunkName_.empty() || chunkName_[0] != '=' ? 0 : 1);
        if (shortName.size() > 59) shortName = shortName.substr(0, 59);
        return std::string(shortName) + ":" + std::to_string(line) + ": ";
    }

    Lexer lexer_;
    // A view: the caller's text must outlive the parser. The statements keep their own copy inside
    // the where prefix.
    std::string_view chunkName_;
    Token current_;
};

// ---- running ----

const char* engineCallName(NativeFunction f) {
    // The names that appear in failure messages. Apart from duniform and bernoulli, the draws
    // share the label "random draw".
    switch (f) {
    case NativeFunction::Duniform: return "duniform";
    case NativeFunction::Bernoulli: return "bernoulli";
    case NativeFunction::Stopobject: return "stopobject";
    case NativeFunction::Resumeobject: return "resumeobject";
    default: return "random draw";
    }
}

}  // namespace

// scriptMayHaveRun() moves it on; checkGlobal() stamps each result with it, and a result counts
// only while the two are equal.
std::uint64_t g_scriptEpoch = 1;
GlobalChecks g_globalChecks;

std::unique_ptr<NativeTrigger> recogniseTrigger(std::string_view source, std::string_view chunkName) {
    std::unique_ptr<NativeTrigger> trigger = Parser(source, chunkName).program();
    if (!trigger) return nullptr;
    // Source and name are copied because the arguments are views, and triggerRest() cuts the
    // remaining text out of this copy later.
    trigger->source = std::string(source);
    trigger->chunkName = std::string(chunkName);
    trigger->count = trigger->statements.size();
    trigger->restRefs.assign(trigger->count, LUA_NOREF);
    // One stopobject or resumeobject call is enough to set the flag for the whole trigger.
    for (const NativeStatement& s : trigger->statements)
        trigger->runsCode =
            trigger->runsCode || s.function == NativeFunction::Stopobject || s.function == NativeFunction::Resumeobject;
    return trigger;
}

std::string triggerRest(const NativeTrigger& trigger, std::size_t from) {
    const NativeStatement& s = trigger.statements.at(from);
    std::string rest(static_cast<std::size_t>(s.line - 1), '\n');
    rest.append(std::string_view(trigger.source).substr(s.offset));
    return rest;
}

// Must run once the host's functions are registered and before any model code, as ensureState()
// does: whatever the globals hold now is taken as the host's own from then on.
void recordHostFunctions(lua_State* L) {
    g_globalChecks = GlobalChecks{};
    g_globalChecks.state = L;
    g_checks = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);  // kept while the state lives
    luaL_checkstack(g_checks, kScratch + 1, "trigger checks");
    lua_pushglobaltable(g_checks);
    for (std::size_t k = 0; k < kFunctions; ++k) {
        lua_getglobal(L, kNames[k].name);
        g_host[k] = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        lua_pushstring(g_checks, kNames[k].name);
    }
    // Fills the scratch slot, so that checkGlobal() can copy into an index that exists.
    lua_pushnil(g_checks);
    scriptMayHaveRun();
}

// A raw read: an absent global's __index is the interpreter's to call.
bool checkGlobal(std::size_t k) {
    // The name was pushed once beforehand, so the check creates no string and allocates nothing,
    // and the epoch stands still. The raw read replaces the name in the scratch slot with the
    // value, which leaves the stack height as it was.
    lua_copy(g_checks, kFirstName + static_cast<int>(k), kScratch);
    lua_rawget(g_checks, 1);
    // Without the test for null, a global that is no C function would match a name for which none
    // was recorded, since both sides would be null.
    const bool host = g_host[k] && lua_tocfunction(g_checks, kScratch) == g_host[k];
    g_globalChecks.holdsHost[k] = host;
    g_globalChecks.checkedAt[k] = g_scriptEpoch;
    return host;
}

double nativeDraw(const NativeStatement& s) {
    namespace r = kavrin::random;
    const double* p = s.number;
    switch (s.function) {
    case NativeFunction::Uniform: return r::uniform(p[0], p[1], s.stream);
    case NativeFunction::Exponential: return r::exponential(p[0], p[1], s.stream);
    case NativeFunction::Normal: return r::normal(p[0], p[1], s.stream);
    case NativeFunction::Triangular: return r::triangular(p[0], p[1], p[2], s.stream);
    case NativeFunction::Lognormal: return r::lognormal(p[0], p[1], p[2], s.stream);
    case NativeFunction::Weibull: return r::weibull(p[0], p[1], p[2], s.stream);
    case NativeFunction::Gamma: return r::gamma(p[0], p[1], p[2], s.stream);
    case NativeFunction::Erlang: return r::erlang(p[0], p[1], p[2], s.stream);
    case NativeFunction::Duniform: {
        // Comes back as a Lua integer when it is one (minus zero is zero).
        const double count = r::duniform(p[0], p[1], s.stream);
        // Going through an integer turns minus zero into zero. The finite test comes first because
        // casting an infinity or a NaN is undefined, and below 9.0e15 a double holds each whole
        // number exactly.
        if (std::isfinite(count) && std::trunc(count) == count && std::fabs(count) < 9.0e15)
            return static_cast<double>(static_cast<lua_Integer>(count));
        return count;
    }
    // The engine draws between the markers 1 and 2, and the marker picks the result: for
    // bernoulli(30, 5, 7) a 1 gives 5 and anything else 7.
    case NativeFunction::Bernoulli: return r::bernoulli(p[0], 1.0, 2.0, s.stream) == 1.0 ? p[1] : p[2];
    case NativeFunction::Stopobject:
    case NativeFunction::Resumeobject:
    case NativeFunction::Param:
    case NativeFunction::Count: break;
    }
    return 0;
}

// To be called from a catch handler only, since it describes the exception being handled. It never
// returns normally: it throws the description with the statement's position in front.
void nativeCallFailed(const NativeStatement& s) {
    // As engineCall reports it, a C string.
    const std::string failure = kavrin::describeCurrentException();
    throw std::runtime_error(s.where + engineCallName(s.function) + " failed: " + failure.c_str());
}

}  // namespace kavrin::script::detail
