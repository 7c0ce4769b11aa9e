/*
 * Adds one to a counter kept as text. stepped takes off white space and sign, then works on the
 * bare digits: zero and positive numbers go through increment, negative ones have their magnitude
 * decremented and the sign put back unless nothing is left. Both helpers rely on isDigits having
 * accepted the text first.
 */
#include "sheet/counter.h"

#include <algorithm>

namespace counter {
namespace {

bool isDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Digit strings by hand: a counter the user typed may be longer than any integer type.
QString increment(QString digits) {
    qsizetype i = digits.size() - 1;
    for (; i >= 0 && digits[i] == u'9'; --i) {
        digits[i] = u'0';
    }
    if (i < 0) {
        return u'1' + digits;
    }
    digits[i] = QChar(digits[i].unicode() + 1);
    return digits;
}

// digits > 0
QString decrement(QString digits) {
    qsizetype i = digits.size() - 1;
    // No bounds check: the loop stops only at a digit other than 0. "100" becomes "099", and the
    // caller strips the zero.
    for (; digits[i] == u'0'; --i) {
        digits[i] = u'9';
    }
    digits[i] = QChar(digits[i].unicode() - 1);
    return digits;
}

QString withoutLeadingZeros(const QString& digits) {
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == u'0') {
        ++first;
    }
    return digits.sliced(first);
}

} // namespace

QString stepped(QStringView text) {
    QStringView number = text.trimmed();
    bool negative = false;
    if (!number.isEmpty() && (number.front() == u'+' || number.front() == u'-')) {
        negative = number.front() == u'-';
        number = number.sliced(1);
    }
    if (!isDigits(number)) {
        return QStringLiteral("1");
    }
    const QString magnitude = withoutLeadingZeros(number.toString());
    // "-0" must go up to "1" here, since decrement cannot take a zero.
    if (!negative || magnitude == u"0") {
        return increment(magnitude);
    }
    const QString smaller = withoutLeadingZeros(decrement(magnitude));
    return smaller == u"0" ? smaller : u'-' + smaller;
}

} // namespace counter
