#pragma once
// A plain message list for the conversation tests: records ordered by number, lookups by number
// and by Message-ID, and an "arrival" that links the new message the way the store does.
#include "store/Conversations.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vostrel::test {

class ListeMessagesTest : public ListeMessagesForum {
public:
    int NbMessage() const override { return int(messages.size()); }
    TUnMessageMem *MessageSelonIndice(int i) override { return messages.at(size_t(i)).get(); }
    TUnMessageMem *MessageSelonNumero(int numero) override
    {
        auto it = std::lower_bound(messages.begin(), messages.end(), numero,
                                   [](const auto &m, int n) { return m->Numero < n; });
        derniere = (it != messages.end() && (*it)->Numero == numero) ? int(it - messages.begin()) : -1;
        return derniere >= 0 ? it->get() : nullptr;
    }
    TUnMessageMem *MessageSelonID(QByteArrayView id, int premier, int dernier) override
    {
        if (premier < 0) {
            premier = 0;
            dernier = NbMessage() - 1;
        }
        const uint32_t code = CodeID(id);
        for (int i = std::min(dernier, NbMessage() - 1); i >= premier; --i) {
            TUnMessageMem *m = messages[size_t(i)].get();
            if (m->CodeID == code && memeMessageID(m->MessageID(), id))
                return m;
        }
        return nullptr;
    }
    int DerniereRecherche() const override { return derniere; }

    // Puts a message in number order (Pere and Origine unset) and renumbers Indice.
    TUnMessageMem &inserer(int numero, const QByteArray &id)
    {
        auto m = std::make_unique<TUnMessageMem>();
        m->Numero = numero;
        m->setMessageID(id);
        m->Date = 46000;
        auto it = std::lower_bound(messages.begin(), messages.end(), numero,
                                   [](const auto &x, int n) { return x->Numero < n; });
        TUnMessageMem &ref = **messages.insert(it, std::move(m));
        for (size_t i = 0; i < messages.size(); ++i)
            messages[i]->Indice = int(i);
        return ref;
    }

    std::vector<std::unique_ptr<TUnMessageMem>> messages;
    int derniere = -1;
};

} // namespace vostrel::test
