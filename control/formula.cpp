/*
 * Reads a formula's text into postfix terms for the engine, and picks the map a picture draws
 * with. ReadFormula runs a Reader over the text, whose procedures call one another from the
 * loosest binding, Sum, down to Operand, which returns to Sum inside parentheses. Each starts with
 * token_ on its first token and, on success, leaves it on the first token it cannot use. Operands
 * are appended before their operator, so 1+2*x becomes 1, 2, x, Multiply, Add. A failure is
 * recorded once and handed up as false.
 */
#include "control/formula.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "control/numbers.hpp"
#include "control/options.hpp"

namespace control {

namespace {

using engine::FormulaOp;
using engine::FormulaTerm;

constexpr double kPi = 0x1.921fb54442d18p+1;  // the double nearest pi
constexpr double kE = 0x1.5bf0a8b145769p+1;   // the double nearest e

// The number of arguments steers the loop in Name, so a function with more of them needs no new
// parsing, only its own wording in the messages.
struct Function {
    const char* name;
    FormulaOp op;
    int arguments;
};

// The functions a formula may call.
constexpr Function kFunctions[] = {
    {"abs", FormulaOp::Abs, 1},     {"sqrt", FormulaOp::Sqrt, 1}, {"exp", FormulaOp::Exp, 1},
    {"log", FormulaOp::Log, 1},     {"sin", FormulaOp::Sin, 1},   {"cos", FormulaOp::Cos, 1},
    {"floor", FormulaOp::Floor, 1}, {"sign", FormulaOp::Sign, 1}, {"min", FormulaOp::Min, 2},
    {"max", FormulaOp::Max, 2},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

enum class Kind { Number, Name, Symbol, End };

// The text is a view into the formula, so a token must not outlive the characters it was cut from.
struct Token {
    Kind kind = Kind::End;
    std::string_view text;
    std::size_t column = 0;  // from 1

    // The kind is tested first because the End token has an empty text, on which front() is
    // undefined.
    bool Is(char symbol) const { return kind == Kind::Symbol && text.front() == symbol; }
};

// A reader by recursive descent, one procedure a level of binding; each
// reads its part of the formula and appends its terms. The first problem
// from the left is the one reported.
class Reader {
public:
    Reader(std::string_view text, std::vector<FormulaTerm>& terms) : text_(text), terms_(terms) {}

    std::string Read()
    {
        // Tested before any token is read, since an empty formula would otherwise be reported as a
        // missing operand.
        if (std::all_of(text_.begin(), text_.end(), [](char c) { return c == ' ' || c == '\t'; }))
            return "the formula is empty";
        // Sum also succeeds when it stops early, as after the 1 in "1 2", so the formula's end is
        // demanded here. A stray ')' or ',' is left for the messages below.
        if (Advance() && Sum() && !token_.Is(')') && !token_.Is(','))
            Expect(Kind::End);
        if (error_.empty() && token_.Is(')'))
            Fail("unbalanced ')'");
        else if (error_.empty() && token_.Is(','))
            Fail("',' outside min or max");
        return error_;
    }

private:
    // Records the problem at the current token; false, to return at once.
    bool Fail(const std::string& problem)
    {
        // Only the first problem is kept, so a caller may fail again on the way out without hiding
        // it. The column is the current token's, which is why some callers put token_ back before
        // they fail.
        if (error_.empty())
            error_ = problem + " at column " + std::to_string(token_.column);
        return false;
    }

    // After a complete operand, the token where an operator or `symbol`
    // (End for the formula's end) must stand.
    bool Expect(Kind kind, char symbol = 0)
    {
        if (kind == Kind::End ? token_.kind == Kind::End : token_.Is(symbol))
            return true;
        return Fail("missing operator before '" + std::string(token_.text) + "'");
    }

    // Moves to the next token.
    bool Advance()
    {
        // Kept for the message about a missing operand. Before the first token it is a default
        // token of kind End, which Operand takes as the sign that nothing came before.
        previous_ = token_;
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
        const std::size_t start = pos_;
        // Set before the character is examined, so that an unexpected one is reported at its own
        // column and not at the last token's.
        token_.column = start + 1;
        if (pos_ == text_.size()) {
            token_ = Token{Kind::End, {}, start + 1};
            return true;
        }
        const char c = text_[pos_];
        if (IsDigit(c) || c == '.') {
            // Dots are taken freely here, so 1.2.3 is one token and is judged as a whole by
            // ScanDecimal.
            while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.'))
                ++pos_;
            // An exponent is part of the number only where digits follow
            // the e, so that "2e" is the number 2 before the name e.
            const auto digitAt = [&](std::size_t i) { return i < text_.size() && IsDigit(text_[i]); };
            if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
                const bool sign = pos_ + 1 < text_.size() && (text_[pos_ + 1] == '+' || text_[pos_ + 1] == '-');
                // In 2e+3 the digit is looked for two places after the 2's end, and e and + are
                // skipped together. In 2e+x none is there, so the number ends at 2.
                if (digitAt(pos_ + 1 + (sign ? 1 : 0))) {
                    pos_ += sign ? 2 : 1;
                    while (digitAt(pos_))
                        ++pos_;
                }
            }
            token_ = Token{Kind::Number, text_.substr(start, pos_ - start), start + 1};
            return true;
        }
        if (IsLetter(c)) {
            // Digits may follow the first letter, so log2 is one unknown name and not log followed
            // by 2.
            while (pos_ < text_.size() && (IsLetter(text_[pos_]) || IsDigit(text_[pos_])))
                ++pos_;
            token_ = Token{Kind::Name, text_.substr(start, pos_ - start), start + 1};
            return true;
        }
        if (std::string_view("+-*/^(),").find(c) != std::string_view::npos) {
            ++pos_;
            token_ = Token{Kind::Symbol, text_.substr(start, 1), start + 1};
            return true;
        }
        return Fail("unexpected character '" + Printable(std::string(1, c)) + "'");
    }

    // Sums and differences of products.
    bool Sum()
    {
        if (!Product())
            return false;
        while (token_.Is('+') || token_.Is('-')) {
            const FormulaOp op = token_.Is('+') ? FormulaOp::Add : FormulaOp::Subtract;
            if (!Advance() || !Product())
                return false;
            // Appended as soon as its right side is read, which groups from the left: 1-2-3 gives
            // 1, 2, Subtract, 3, Subtract, that is (1-2)-3.
            terms_.push_back(FormulaTerm{op});
        }
        return true;
    }

    // Products and quotients of signed powers.
    bool Product()
    {
        if (!Signed())
            return false;
        while (token_.Is('*') || token_.Is('/')) {
            const FormulaOp op = token_.Is('*') ? FormulaOp::Multiply : FormulaOp::Divide;
            if (!Advance() || !Signed())
                return false;
            terms_.push_back(FormulaTerm{op});
        }
        return true;
    }

    bool Signed()
    {
        // The sign binds looser than a power: -x^2 gives x, Power 2, Negate, the negative of the
        // square. The call to itself lets signs repeat, as in --x.
        if (!token_.Is('-'))
            return Power();
        if (!Advance() || !Signed())
            return false;
        terms_.push_back(FormulaTerm{FormulaOp::Negate});
        return true;
    }

    bool Power()
    {
        if (!Operand())
            return false;
        if (!token_.Is('^'))
            return true;
        if (!Advance())
            return false;
        const bool negative = token_.Is('-');
        // Remembered so that a bad exponent is reported where it begins, at its minus sign if it
        // has one.
        const Token start = token_;
        if (negative && !Advance())
            return false;
        // A number token may also hold a dot or an exponent of its own, so 2.0 and 1e3 are refused
        // here.
        const bool digits = token_.kind == Kind::Number &&
                            std::all_of(token_.text.begin(), token_.text.end(), [](char c) { return IsDigit(c); });
        if (!digits) {
            token_ = start;
            return Fail("the exponent must be a whole number written in digits");
        }
        std::int32_t n = 0;
        for (const char c : token_.text)
            n = std::min<std::int32_t>(n * 10 + (c - '0'), engine::kMaxFormulaExponent + 1);
        if (n > engine::kMaxFormulaExponent) {
            token_ = start;
            return Fail("the exponent must be from -" + std::to_string(engine::kMaxFormulaExponent) + " to " +
                        std::to_string(engine::kMaxFormulaExponent));
        }
        // The exponent travels inside the term and not as an operand, so x^-2 gives just two
        // terms, x and Power with -2.
        terms_.push_back(FormulaTerm{FormulaOp::Power, 0.0, negative ? -n : n});
        if (!Advance())
            return false;
        // Refused rather than grouped one way or the other: 2^3^2 could mean 64 or 512.
        if (token_.Is('^'))
            return Fail("a power of a power needs parentheses");
        return true;
    }

    // A number, a name, a function's value or a formula in parentheses.
    bool Operand()
    {
        // A copy, because Advance overwrites token_ while the opening parenthesis is still needed
        // for Close.
        const Token operand = token_;
        switch (operand.kind) {
        case Kind::Number: {
            // The tokens hold no sign, so the strict scanner reads them
            // exactly as it reads the numbers of --view and --orbit.
            const std::optional<double> value = ScanDecimal(operand.text, Decimals::Strict);
            if (!value)
                return Fail("bad number '" + std::string(operand.text) + "'");
            terms_.push_back(FormulaTerm{FormulaOp::Number, *value});
            return Advance();
        }
        case Kind::Name:
            return Name();
        case Kind::Symbol:
            if (operand.Is('(')) {
                if (!Advance() || !Sum())
                    return false;
                return Close(operand) && Advance();
            }
            break;
        case Kind::End:
            break;
        }
        // For "2*" the message is a missing operand after '*' at column 3, where the text ends;
        // for "*2" there is nothing to name before it.
        if (previous_.kind == Kind::End)
            return Fail("missing operand");
        return Fail("missing operand after '" + std::string(previous_.text) + "'");
    }

    // After what an open parenthesis holds: its closing parenthesis.
    bool Close(const Token& open)
    {
        if (token_.kind == Kind::End) {
            // The report goes back to the parenthesis left open: "(1+2" fails at column 1, not at
            // the end.
            token_ = open;
            return Fail("unbalanced '('");
        }
        if (token_.Is(','))
            return Fail("',' outside min or max");
        return Expect(Kind::Symbol, ')');
    }

    bool Name()
    {
        const Token name = token_;
        const std::string text(name.text);
        if (text == "x" || text == "pi" || text == "e") {
            // The constants become plain numbers here, so x is the only name that reaches the
            // terms as a name.
            terms_.push_back(text == "x" ? FormulaTerm{FormulaOp::X} : FormulaTerm{FormulaOp::Number, text == "pi" ? kPi : kE});
            return Advance();
        }
        const Function* f = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                         [&](const Function& g) { return text == g.name; });
        if (f == std::end(kFunctions))
            return Fail("unknown name '" + text + "'");
        if (!Advance())
            return false;
        if (!token_.Is('('))
            return Fail("'" + text + "' needs its argument in parentheses");
        const Token open = token_;
        const std::string count = f->arguments == 1 ? "one argument" : "two arguments";
        // Each round begins on the '(' or ',' before its argument and steps over it. For min(1,x)
        // the first Sum stops at the comma and the second at the parenthesis, leaving the terms 1,
        // x, Min.
        for (int argument = 1; argument <= f->arguments; ++argument) {
            if (!Advance() || !Sum())
                return false;
            if (argument < f->arguments && !token_.Is(',')) {
                if (token_.Is(')'))
                    return Fail("'" + text + "' takes " + count);
                // The token is neither ',' nor ')' here, so Close cannot succeed; it is called for
                // its choice of message.
                if (!Close(open))
                    return false;
            }
        }
        // Must come before Close, which would report the comma in abs(1,2) as standing outside min
        // or max.
        if (token_.Is(','))
            return Fail("'" + text + "' takes " + count);
        if (!Close(open))
            return false;
        terms_.push_back(FormulaTerm{f->op});
        return Advance();
    }

    std::string_view text_;
    std::vector<FormulaTerm>& terms_;
    std::size_t pos_ = 0;
    // One token of lookahead is all the grammar needs; previous_ serves the messages alone.
    Token token_, previous_;
    std::string error_;
};

}  // namespace

std::string ReadFormula(std::string_view text, std::vector<FormulaTerm>& terms)
{
    terms.clear();
    // The limit on length also bounds how deep the Reader's procedures can call one another, since
    // each level of nesting uses up a character.
    if (text.size() > kMaxFormulaLength)
        return "the formula is longer than " + std::to_string(kMaxFormulaLength) + " characters";
    std::string error = Reader(text, terms).Read();
    // Terms read before the problem are dropped, so the caller gets a whole formula or none.
    if (!error.empty())
        terms.clear();
    return error;
}

// Without a formula, fNum must be a valid index into the engine's table. With one, fNum is not
// used, and each call hands the terms to the engine anew before returning the map that goes with
// them.
engine::OrbitMap PictureMap(int fNum, const std::string& formula)
{
    if (formula.empty())
        return engine::mapTable[fNum].map;
    std::vector<FormulaTerm> terms;
    // The text was read when it was given, and a reader's terms compile.
    if (!ReadFormula(formula, terms).empty() || !engine::SetFormula(terms))
        throw std::logic_error("the formula '" + formula + "' no longer reads");
    return engine::MapFormula;
}

}  // namespace control
