// Decimal conversion on top of the C library's correctly rounded strtod
// and printf (both exact in glibc), under the C locale.
#include "script/jsdtoa.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

// Created on the first call and kept for the life of the process, so the decimal point stays '.'
// whatever locale the program has set.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Scans the number's extent itself before calling strtod_l, so forms the C library would also
// take, such as hex, "inf" or "nan", are never passed on.
double js_TextToDouble(const char* s, const char** end, bool* rangeError) {
    *rangeError = false;
    const char* p = s;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (isDigit(*p))
        ++p;
    bool any = p > digits;
    if (*p == '.') {
        const char* q = p + 1;
        while (isDigit(*q))
            ++q;
        // "5." and ".5" are accepted, but a lone "." is not.
        if (any || q > p + 1) {
            any = true;
            p = q;
        }
    }
    if (!any) {
        *end = s;
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // An exponent mark counts only with a digit after it: "1e+" gives 1 and leaves *end at the
        // 'e'.
        if (isDigit(*q)) {
            while (isDigit(*q))
                ++q;
            p = q;
        }
    }
    std::string text(s, size_t(p - s));
    errno = 0;
    double d = strtod_l(text.c_str(), nullptr, cLocale());
    // strtod may set ERANGE on underflow too; the infinity test keeps tiny results from being
    // reported.
    if (errno == ERANGE && std::isinf(d))
        *rangeError = true;
    *end = p;
    return d;
}

void js_DoubleToDigits(double d, char* digits, int* decpt, bool* sign) {
    *sign = std::signbit(d);
    if (std::isnan(d) || std::isinf(d)) {
        std::strcpy(digits, std::isnan(d) ? "NaN" : "Infinity");
        *decpt = 9999;
        return;
    }
    if (d == 0) {
        std::strcpy(digits, "0");
        *decpt = 1;
        return;
    }
    double a = std::fabs(d);
    char buf[40];
    // Tries growing precision until the text reads back as the same value: 0.1 stops at one digit.
    // Seventeen digits suffice for any double.
    for (int prec = 1; prec <= 17; ++prec) {
        // snprintf takes no locale argument, so the thread's locale is swapped around the call and
        // then restored.
        locale_t old = uselocale(cLocale());
        std::snprintf(buf, sizeof buf, "%.*e", prec - 1, a);
        uselocale(old);
        if (prec == 17 || strtod_l(buf, nullptr, cLocale()) == a)
            break;
    }
    // buf is d[.ddd]e±XX
    size_t k = 0;
    // For 150 buf is "1.5e+02", giving digits "15" and *decpt 3.
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (isDigit(*p))
            digits[k++] = *p;
    while (k > 1 && digits[k - 1] == '0')
        --k;
    digits[k] = 0;
    *decpt = std::atoi(p + 1) + 1;
}

void js_DoubleToText(char* buf, size_t size, int n, double d) {
    char digits[32];
    int p;
    bool sign;
    js_DoubleToDigits(d, digits, &p, &sign);
    std::string out;
    // Negative zero prints as "0".
    if (sign && !(d == 0) && !std::isnan(d))
        out += '-';
    int k = int(std::strlen(digits));
    // With n = 20, 1e21 has p = 22 and prints as "1e+21"; 0.000001 has p = -5 and stays fixed,
    // while 1e-7 has p = -6 and takes an exponent.
    if (p == 9999) {
        out += digits;
    } else if (p > n + 1 || p < 1 - n || p < -5) {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1);
        }
        char e[16];
        std::snprintf(e, sizeof e, "e%+d", p - 1);
        out += e;
    } else if (p <= 0) {
        out += "0.";
        out.append(size_t(-p), '0');
        out += digits;
    } else {
        // Pads with zeros up to the point: digits "12" with p = 4 give "1200".
        for (int i = 0; i < p; ++i)
            out += i < k ? digits[i] : '0';
        if (k > p) {
            out += '.';
            out.append(digits + p);
        }
    }
    if (size == 0)
        return;
    // Text that is too long is cut to leave room for the NUL.
    size_t len = out.size() < size - 1 ? out.size() : size - 1;
    std::memcpy(buf, out.data(), len);
    buf[len] = 0;
}
