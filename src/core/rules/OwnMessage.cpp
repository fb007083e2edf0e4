/*
 * Decides whether a From text belongs to the user's identity, and adds the owner action to such
 * headers, plus conversation following when asked.
 */
#include "rules/OwnMessage.h"

namespace vostrel {

bool IsOwnMessage(const QString &from, const OwnIdentity &me, const AddressSplitter &split, const HeaderDecoder &decode)
{
    if (me.address.isEmpty())
        return from == me.name;
    if (from == me.name + QStringLiteral(" <") + me.address.trimmed() + u'>')
        return true;
    QString name, address;
    if (split)
        split(from, name, address);
    else
        address = from.trimmed();
    // The address must match exactly; the name then counts either as it is or, when a decoder is
    // given, decoded.
    if (address != me.address)
        return false;
    if (name == me.name)
        return true;
    return decode && decode(name) == me.name;
}

void addOwnMessageActions(TFiltrageMessage &actions, bool own, bool followOwn)
{
    if (!own)
        return;
    actions.add(fmProprietaire);
    if (followOwn)
        actions.add(fmSuivreConversation);
}

} // namespace vostrel
