/*
 * Expands the conversions of a message into one string. FormatLogMessage walks the format once,
 * hands out the arguments from left to right and lets the conversion letter pick the LogArg method
 * that appends the value. Those methods check the argument's stored kind, so a letter that does
 * not suit the value changes only how it is written. Text arguments are held as views, so their
 * characters must outlive the call.
 */
#include "logformat.h"

namespace kestrel {

void LogArg::AppendDecimal(std::string& out) const {
    switch (kind_) {
        case Kind::kText:
            out += text_;
            return;
        case Kind::kSigned:
            out += std::to_string(width_ == 64 ? static_cast<int64_t>(bits_)
                                               : static_cast<int64_t>(static_cast<int32_t>(bits_)));
            return;
        case Kind::kUnsigned:
            out += std::to_string(bits_);
            return;
    }
}

void LogArg::AppendHex(std::string& out, bool upper) const {
    if (kind_ == Kind::kText) {
        out += text_;
        return;
    }
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Drops the sign extension of narrower values: an int of -1 is stored as 64 one-bits and
    // prints as ffffffff, not as sixteen digits.
    uint64_t v = width_ == 64 ? bits_ : (bits_ & 0xFFFFFFFFu);
    char buf[16];
    int n = 0;
    // Digits come out lowest first and are reversed below. Testing v only after the first digit
    // makes zero print as "0".
    do {
        buf[n++] = digits[v & 0xF];
        v >>= 4;
    } while (v);
    while (n) out += buf[--n];
}

void LogArg::AppendChar(std::string& out) const {
    if (kind_ == Kind::kText) {
        out += text_;
        return;
    }
    out += static_cast<char>(bits_ & 0xFF);
}

void LogArg::AppendText(std::string& out) const {
    if (kind_ == Kind::kText)
        out += text_;
    else
        AppendDecimal(out);
}

std::string FormatLogMessage(std::string_view format, std::initializer_list<LogArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char conv = format[i + 1];
        bool known = conv == 'c' || conv == 'C' || conv == 'd' || conv == 'D' || conv == 's' ||
                     conv == 'S' || conv == 'x' || conv == 'X';
        if (!known || next == args.end()) {
            // No conversion: the sign and the character after it are plain text.
            out += c;
            out += conv;
            // Stepping over conv keeps a second '%' from starting a conversion, so "%%d" comes out
            // unchanged and uses no argument.
            ++i;
            continue;
        }
        const LogArg& arg = *next++;
        switch (conv) {
            case 'c':
            case 'C':
                arg.AppendChar(out);
                break;
            case 'd':
            case 'D':
                arg.AppendDecimal(out);
                break;
            case 's':
            case 'S':
                arg.AppendText(out);
                break;
            case 'x':
                arg.AppendHex(out, false);
                break;
            case 'X':
                arg.AppendHex(out, true);
                break;
        }
        ++i;
    }
    return out;
}

}  // namespace kestrel
