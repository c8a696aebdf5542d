// Scanned command codes: any typed characters go through the X buffer; every code it gives starts
// with X in upper case and decodes without fault, as does any text decoded directly.
#include "station/command_codes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    cf::ComandoBuffer buffer;
    for (const QChar ch : text) {
        QString comando;
        const bool swallowed = buffer.feed(ch, &comando);
        if (!comando.isEmpty()) {
            if (!swallowed || comando.front() != u'X' || comando != comando.toUpper()) std::abort();
            const cf::Comando c = cf::decodificaComando(comando);
            if (c.acao == cf::Comando::Acao::Nenhuma && !c.argumento.isEmpty()) std::abort();
        }
        if (!buffer.vazio() && buffer.texto.front() != u'x' && buffer.texto.front() != u'X') std::abort();
    }
    cf::decodificaComando(text);
    cf::decodificaComando(text.toUpper());
    return 0;
}
