#pragma once
// Scanned command codes: the buffer that collects a code from its X to the Enter, the table of the
// station's commands, and the decoding of a complete code into the command it stands for.

#include <QChar>
#include <QString>
#include <vector>

namespace cf {

// Collects a command code typed by a keyboard-wedge scanner: an x or X always starts a code,
// every later character up to Enter belongs to it.
struct ComandoBuffer {
    // A code whose next key does not come within this time was cut short (its Enter lost): it is
    // dropped, so it cannot swallow the next scan. The keyboard-wedge window of the station.
    static constexpr qint64 kValidadeMs = 620;

    QString texto;          // empty while no code is being read
    qint64 ultimaTecla = 0; // time of the code's last key (ms, the caller's clock)

    // Offers one typed character. Returns true when the character belongs to a code (the
    // screen swallows it). On the Enter (CR or LF) that ends a code, *comando receives the code
    // in upper case and the buffer empties. agoraMs (>= 0): the time of the key; a code left
    // longer than kValidadeMs without a key is dropped before the key is looked at.
    bool feed(QChar ch, QString *comando = nullptr, qint64 agoraMs = -1);
    // Drops a code whose last key is older than kValidadeMs; true when one was dropped.
    bool expira(qint64 agoraMs);
    // The buffer begins with a lower-case x (the screen then skips its Enter handling).
    bool comecaComXMinusculo() const { return texto.startsWith(u'x'); }
    bool vazio() const { return texto.isEmpty(); }
};

// What a code asks for. The first group (buttons and switches) and the second (occurrences,
// badge focus) are decoded separately: a code may hit one row of each.
struct Comando {
    enum class Botao {
        Nenhum,
        Sair,
        Porta,
        UltimaEtiqueta,
        SegundaVia,
        Manual,
        Etiqueta,
        Grava,
        Pendentes,
        Relatorio,
        Descarta
    };
    enum class Acao { Nenhuma, ExclusaoLiga, ExclusaoDesliga, Banda, Ocorrencia, FocoCracha };
    Botao botao = Botao::Nenhum;
    Acao acao = Acao::Nenhuma;
    QString argumento; // the side (Banda) or the occurrence code (Ocorrencia)
    bool operator==(const Comando &) const = default;
};

// The groups of the printable sheet, in sheet order.
enum class SheetGroup { Lados, Ocorrencias, Impressao, Tela };
// The group's heading on the sheet ("Lados", "Ocorrências", "Impressão", "Tela").
QString sheetGroupCaption(SheetGroup group);

// How a row of the table recognises a scanned code.
enum class CodeMatch {
    Prefix,   // the scanned code begins with the row's code (its leading X aside); anything may follow
    Exact,    // blanks and control characters aside, the scanned code is the row's code; tried before prefixes
    Argument, // the scanned code begins with the row's code up to its last '-'; what follows the '-' is the argument
};

// One scanned command: what the barcode holds, what the station does with it, where and how the
// sheet prints it.
struct CommandCode {
    QString code; // as printed on the sheet (the scanner adds the Enter)
    CodeMatch match;
    Comando::Botao botao; // what it does: a button or switch...
    Comando::Acao acao;   // ...or an action of the second group (the other one is Nenhum/Nenhuma)
    SheetGroup group;
    QString caption; // Portuguese, printed beside the barcode; empty: one line per catalogue occurrence
};

// Every command the station takes from a scanner, in sheet order. The decoder, the screen's dispatch
// and the printable sheet all read this table.
const std::vector<CommandCode> &commandCodes();

// The code of a button's row ("XALTP" for Pendentes), as the screen names where a command came from.
QString codeOf(Comando::Botao botao);

// Decodes a code as the screen receives it (upper case, leading X) by the table. Codes that match
// nothing give an empty command.
Comando decodificaComando(const QString &codigo);

// Blanks and control characters removed at both ends.
QString trimComando(const QString &text);

} // namespace cf
