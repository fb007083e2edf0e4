// Address splitting: the display part and the mail address of an address header value
// ("Name <a@b>", "a@b (Name)", "a@b", quoted and escaped names). The store, the rules, the
// decoder and the composition all read authors this one way.
#pragma once

#include <QString>

namespace vostrel {

void SplitAddress(const QString &value, QString &display, QString &address);
QString AddressOnly(const QString &value);
QString DisplayOrAddress(const QString &value);

} // namespace vostrel
