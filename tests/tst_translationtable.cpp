/*
 * Checks the translation table row by row. It must have 149 rows with unique, non-empty Italian
 * keys in a set order. Each English, Russian and Polish rendering must keep its key's edge spaces,
 * final colon, placed symbols, kept names, all-capitals form and section number, and must use its
 * own column's alphabet. Some rows must also match word for word. The data-driven slots get their
 * rows from addEveryRendering or addRenderingsOf, which add one data row per language holding the
 * Italian key and one rendering, so a failure is tagged like "13/ru". Rows are numbered from 1
 * throughout, and each lookup subtracts one before indexing translationTable.
 */
#include "translationtable.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

// Pairs a language code, used in data row tags and failure messages, with a pointer to the
// TranslationRow member that holds that column, so one loop can read every column as entry.*text.
struct Language
{
    const char *code;
    const char *TranslationRow::*text;
};

// Sets the order of the per-language data rows for each table row; renderingsInTheirColumnsScript
// and fixedRenderings name their columns directly and do not loop over this list.
const Language languages[] = {
    {"en", &TranslationRow::english},
    {"ru", &TranslationRow::russian},
    {"pl", &TranslationRow::polish},
};

// Symbols that must stand at the same place in the key and in every rendering.
const QChar placedSymbols[]
    = {QChar(0x2713), QChar(0x25CF), QChar(0x2022), QChar(0x00B7), QChar(0x20AC)};

// Names that no rendering may translate.
const char *const keptNames[]
    = {"YORN", "Firebase", "Firebase Storage", "JPG", "PNG", "WebP", "UID", "ID"};

// One expected table row, numbered from 1. The Italian text is included so that a key that moved
// to another row is caught as well.
struct FixedRow
{
    int row;
    const char *italian;
    const char *english;
    const char *russian;
    const char *polish;
};

// Rows whose renderings are fixed word for word rather than left to the translator.
const FixedRow fixedRows[] = {
    {1, "WORKSPACE AMMINISTRATORE", "ADMIN WORKSPACE", "ПАНЕЛЬ АДМИНИСТРАТОРА",
        "PANEL ADMINISTRATORA"},
    {2, "Accedi", "Sign in", "Войти", "Zaloguj się"},
    {4, "Dashboard", "Dashboard", "Панель управления", "Panel główny"},
    {13, "Esci", "Sign out", "Выйти", "Wyloguj się"},
    {14, "Accesso amministratore", "Administrator sign-in", "Вход администратора",
        "Logowanie administratora"},
    {15, "Accedi con l'account Firebase che possiede il server YORN.",
        "Sign in with the Firebase account that owns the YORN server.",
        "Войдите в аккаунт Firebase владельца сервера YORN.",
        "Zaloguj się kontem Firebase będącym właścicielem serwera YORN."},
    {17, "Autenticazione in corso...", "Signing in...", "Выполняется вход...", "Trwa logowanie..."},
    {18, "Crea il tuo spazio YORN", "Create your YORN workspace", "Создайте своё пространство YORN",
        "Utwórz przestrzeń YORN"},
    {19, "01  DATI ACCOUNT", "01  ACCOUNT DETAILS", "01  ДАННЫЕ АККАУНТА", "01  DANE KONTA"},
    {26, "Scegli un identificativo unico: lettere minuscole, numeri e trattini (3-32 caratteri).",
        "Choose a unique ID: lowercase letters, numbers and hyphens (3–32 characters).",
        "Выберите уникальный ID: строчные буквы, цифры и дефисы (3–32 символа).",
        "Wybierz unikalny identyfikator: małe litery, cyfry i łączniki (3–32 znaki)."},
    {37, "Nome non valido: usa 3-32 caratteri, lettere minuscole, numeri o trattini.",
        "Invalid name: use 3–32 lowercase letters, numbers or hyphens.",
        "Недопустимое имя: 3–32 строчных букв, цифр или дефисов.",
        "Nieprawidłowa nazwa: użyj 3–32 małych liter, cyfr lub łączników."},
    {39, "Controllo non riuscito: ", "Check failed: ", "Ошибка проверки: ",
        "Sprawdzanie nie powiodło się: "},
    {42, "Premi Controlla disponibilità server.", "Click Check server availability.",
        "Нажмите «Проверить доступность сервера».", "Kliknij Sprawdź dostępność serwera."},
    {53, "SERVER ATTIVO", "ACTIVE SERVER", "АКТИВНЫЙ СЕРВЕР", "AKTYWNY SERWER"},
    {59, "PARTENZA  ", "DEPARTURE  ", "ОТПРАВЛЕНИЕ  ", "WYJAZD  "},
    {60, "RITORNO  ", "RETURN  ", "ВОЗВРАЩЕНИЕ  ", "POWRÓT  "},
    {61, " / persona", " / person", " / человек", " / osobę"},
    {64, "Eliminare definitivamente il viaggio?", "Permanently delete this trip?",
        "Удалить поездку навсегда?", "Czy trwale usunąć podróż?"},
    {67, "NUOVO VIAGGIO  •  YORN ADMIN", "NEW TRIP  •  YORN ADMIN", "НОВАЯ ПОЕЗДКА  •  YORN ADMIN",
        "NOWA PODRÓŻ  •  YORN ADMIN"},
    {68, "Organizza una nuova esperienza per il server ", "Create a new experience for server ",
        "Создайте новое путешествие для сервера ", "Zorganizuj nową podróż dla serwera "},
    {74, "Prezzo per persona (€)", "Price per person (€)", "Цена на человека (€)",
        "Cena za osobę (€)"},
    {79, "L'immagine sarà caricata su Firebase Storage quando salvi il viaggio (massimo 10 MB).",
        "The image will be uploaded to Firebase Storage when you save the trip (max 10 MB).",
        "Изображение загрузится в Firebase Storage при сохранении поездки (до 10 МБ).",
        "Zdjęcie zostanie przesłane do Firebase Storage podczas zapisywania podróży (maks. 10 "
        "MB)."},
    {89, "Prenotazioni · Gestione richieste", "Bookings · Request management",
        "Бронирования · Управление заявками", "Rezerwacje · Zarządzanie zgłoszeniami"},
    {94, "Utente: ", "User: ", "Пользователь: ", "Użytkownik: "},
    {96, "✓ ACCETTATA", "✓ ACCEPTED", "✓ ПОДТВЕРЖДЕНО", "✓ ZAAKCEPTOWANA"},
    {100, "● IN ATTESA", "● PENDING", "● ОЖИДАНИЕ", "● OCZEKUJE"},
    {105, "Utenti associati al server ", "Users associated with server ", "Пользователи сервера ",
        "Użytkownicy przypisani do serwera "},
    {108, "Impossibile leggere gli utenti: ", "Cannot load users: ",
        "Не удалось загрузить пользователей: ", "Nie można wczytać użytkowników: "},
    {110, "Utente · UID: ", "User · UID: ", "Пользователь · UID: ", "Użytkownik · UID: "},
    {113, "Profilo non leggibile: ", "Cannot read profile: ", "Не удалось прочитать профиль: ",
        "Nie można odczytać profilu: "},
    {122, "Chat del viaggio · Aggiornamento automatico ogni 6 secondi",
        "Trip chat · Auto-refresh every 6 seconds", "Чат поездки · Обновление каждые 6 секунд",
        "Czat podróży · Automatyczne odświeżanie co 6 sekund"},
    {128, "Amministratore YORN", "YORN administrator", "Администратор YORN", "Administrator YORN"},
    {130, "ID account: ", "Account ID: ", "ID аккаунта: ", "ID konta: "},
    {138, "✓ Email verificata", "✓ Email verified", "✓ Почта подтверждена",
        "✓ E-mail zweryfikowany"},
    {139, "● Email non ancora verificata", "● Email not verified yet",
        "● Почта ещё не подтверждена", "● E-mail jeszcze niezweryfikowany"},
    {140, "Pronto", "Ready", "Готово", "Gotowe"},
    {143, "Errore: ", "Error: ", "Ошибка: ", "Błąd: "},
    {144, "Viaggi: ", "Trips: ", "Поездки: ", "Podróże: "},
    {145, "Email: ", "Email: ", "Почта: ", "E-mail: "},
    {146, "Invio chat: ", "Sending chat: ", "Отправка чата: ", "Wysyłanie czatu: "},
    {147,
        "Salvataggio fallito: ", "Save failed: ", "Ошибка сохранения: ", "Zapis nie powiódł się: "},
    {148, "Lingua", "Language", "Язык", "Język"},
    {149, "Seleziona lingua", "Select language", "Выберите язык", "Wybierz język"},
};

// Every key in table order, as the pages write the texts: a key mistyped in the table would
// leave its text Italian in every language.
const char *const tableKeys[] = {
    "WORKSPACE AMMINISTRATORE",
    "Accedi",
    "Registrati",
    "Dashboard",
    "Dashboard amministratore",
    "Gestisci viaggi",
    "Aggiungi viaggio",
    "+ Aggiungi viaggio",
    "Prenotazioni",
    "Utenti",
    "Global Chat",
    "Profilo",
    "Esci",
    "Accesso amministratore",
    "Accedi con l'account Firebase che possiede il server YORN.",
    "Crea un account",
    "Autenticazione in corso...",
    "Crea il tuo spazio YORN",
    "01  DATI ACCOUNT",
    "Registra il tuo account e scegli un nome per il tuo server.",
    "Nome e cognome",
    "Indirizzo email",
    "Password (minimo 6 caratteri)",
    "Conferma password",
    "02  NOME DEL SERVER",
    "Scegli un identificativo unico: lettere minuscole, numeri e trattini (3-32 caratteri).",
    "Controlla disponibilità server",
    "Inserisci il nome del server per verificarlo.",
    "Crea account e invia verifica email",
    "Torna all'accesso",
    "03  VERIFICA EMAIL E SERVER",
    "Codice server ricevuto via email",
    "Controlla verifica email",
    "Richiedi codice server",
    "Verifica codice server",
    "Compila i dati, controlla il server e crea l'account.",
    "Nome non valido: usa 3-32 caratteri, lettere minuscole, numeri o trattini.",
    "Controllo disponibilità in corso...",
    "Controllo non riuscito: ",
    "Nome già utilizzato: scegli un altro server.",
    "Nome già registrato.",
    "Premi Controlla disponibilità server.",
    "Inserisci un nome valido.",
    "Indirizzo email non valido.",
    "La password deve contenere almeno 6 caratteri.",
    "Le password non coincidono.",
    "Creazione account Firebase in corso...",
    "Email verificata.",
    "Email non verificata. Apri il link ricevuto.",
    "Verifica prima l'email.",
    "Codice richiesto. Controlla la tua email.",
    "Inserisci un server valido e il codice ricevuto.",
    "SERVER ATTIVO",
    "Caricamento statistiche...",
    "Apri Global Chat",
    "Caricamento viaggi...",
    "Nessun viaggio disponibile per il server.",
    "Nessun viaggio disponibile.",
    "PARTENZA  ",
    "RITORNO  ",
    " / persona",
    "Apri chat",
    "Elimina viaggio",
    "Eliminare definitivamente il viaggio?",
    "Viaggio eliminato.",
    "Crea un nuovo viaggio",
    "NUOVO VIAGGIO  •  YORN ADMIN",
    "Organizza una nuova esperienza per il server ",
    "01  DESTINAZIONE E DATE",
    "Es. Roma, Italia",
    "Data di partenza",
    "Data di ritorno",
    "02  PREZZO E COPERTINA",
    "Prezzo per persona (€)",
    "Immagine di copertina dal computer",
    "Nessuna immagine selezionata",
    "Scegli immagine dal PC",
    "Seleziona un'immagine JPG, PNG o WebP dal computer",
    "L'immagine sarà caricata su Firebase Storage quando salvi il viaggio (massimo 10 MB).",
    "Salva nuovo viaggio",
    "Annulla",
    "Compila i campi e salva il viaggio.",
    "Inserisci una destinazione valida.",
    "La data di ritorno non può precedere la partenza.",
    "Seleziona un'immagine dal PC.",
    "Caricamento immagine su Firebase Storage...",
    "Immagine caricata. Salvataggio viaggio...",
    "Viaggio e immagine salvati correttamente.",
    "Prenotazioni · Gestione richieste",
    "Approva le prenotazioni dei viaggi del tuo server. Lo stato viene salvato su Firebase.",
    "Aggiorna prenotazioni",
    "Caricamento prenotazioni...",
    "CONTROLLO STATO...",
    "Utente: ",
    "Accetta prenotazione",
    "✓ ACCETTATA",
    "✓ Prenotazione accettata",
    "Stato confermato e salvato nel database.",
    "STATO NON DISPONIBILE",
    "● IN ATTESA",
    "In attesa di approvazione.",
    "SALVATAGGIO...",
    "Non ci sono prenotazioni per questo server.",
    "Utenti del server",
    "Utenti associati al server ",
    "Aggiorna utenti",
    "Caricamento utenti...",
    "Impossibile leggere gli utenti: ",
    "Controlla le regole Firebase e i permessi dell'admin.",
    "Utente · UID: ",
    "Caricamento profilo...",
    "Utente registrato",
    "Profilo non leggibile: ",
    "Nessun utente associato al server negli indici Firebase.",
    "Nessun account trovato per questo server nei profili Firebase e negli indici di appartenenza.",
    "Global Chat · Conversazioni",
    "Seleziona un viaggio per leggere e inviare messaggi ai partecipanti.",
    "Caricamento conversazioni...",
    "Apri conversazione",
    "Global Chat · Messaggi",
    "Torna alle conversazioni",
    "Chat del viaggio · Aggiornamento automatico ogni 6 secondi",
    "Caricamento messaggi...",
    "Scrivi un messaggio ai partecipanti...",
    "Invia messaggio",
    "Nessun messaggio. Inizia la conversazione!",
    "Profilo amministratore",
    "Amministratore YORN",
    "Informazioni account",
    "ID account: ",
    "Nome visualizzato",
    "Inserisci il tuo nome",
    "Salva modifiche",
    "Sicurezza e verifica email",
    "Controllo stato email...",
    "Invia verifica email",
    "Controlla stato",
    "✓ Email verificata",
    "● Email non ancora verificata",
    "Pronto",
    "Email di verifica inviata.",
    "Profilo aggiornato.",
    "Errore: ",
    "Viaggi: ",
    "Email: ",
    "Invio chat: ",
    "Salvataggio fallito: ",
    "Lingua",
    "Seleziona lingua",
};

// Row is numbered from 1: row 1 reads index 0, "WORKSPACE AMMINISTRATORE". There is no bounds
// check, so callers keep row within 1..translationTableSize.
QString keyOf(int row)
{
    return QString::fromUtf8(translationTable[row - 1].italian);
}

// A key counts as a prefix key when it ends in a space or colon, as "Errore: " and "PARTENZA  "
// do; " / persona", with only a leading space, does not.
bool isPrefixKey(const QString &key)
{
    return key.endsWith(QLatin1Char(' ')) || key.endsWith(QLatin1Char(':'));
}

// These are the columns shared by every per-rendering test, and they must be added once in a _data
// slot before any addRenderingsOf call.
void addRenderingColumns()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("rendering");
}

// Adds one data row per language, tagged row/code: row 13 gives "13/en", "13/ru" and "13/pl", each
// pairing the key "Esci" with that column's text.
void addRenderingsOf(int row)
{
    const TranslationRow &entry = translationTable[row - 1];
    for (const Language &language : languages) {
        QTest::addRow("%d/%s", row, language.code)
            << QString::fromUtf8(entry.italian) << QString::fromUtf8(entry.*language.text);
    }
}

// Adds every rendering of every row, so each per-rendering test runs once for each row and
// language.
void addEveryRendering()
{
    addRenderingColumns();
    for (int row = 1; row <= int(translationTableSize); ++row)
        addRenderingsOf(row);
}

// Returns the whitespace run at the start: "  abc" gives "  ", while "abc" and empty text give "".
// Text made only of spaces is returned whole, by this and by trailingSpace alike.
QString leadingSpace(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text.at(length).isSpace())
        ++length;
    return text.left(length);
}

// Same scan from the end: "PARTENZA  " gives its two trailing spaces.
QString trailingSpace(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text.at(text.size() - 1 - length).isSpace())
        ++length;
    return text.right(length);
}

// Each occurrence of the symbol with the run of non-alphanumeric characters around it, marked
// with ^ or $ where the run touches the start or the end of the text.
QStringList symbolSpots(const QString &text, QChar symbol)
{
    QStringList spots;
    // Each occurrence gives its own spot, so comparing two lists checks the count and order of a
    // symbol as well as what surrounds it.
    for (qsizetype at = text.indexOf(symbol); at >= 0; at = text.indexOf(symbol, at + 1)) {
        qsizetype begin = at;
        // Widens over neighbours that are neither letters nor digits, so the spaces and
        // punctuation next to the symbol belong to the spot: in "A  X  B", with X the symbol, the
        // spot is "  X  ".
        while (begin > 0 && !text.at(begin - 1).isLetterOrNumber())
            --begin;
        qsizetype end = at + 1;
        while (end < text.size() && !text.at(end).isLetterOrNumber())
            ++end;
        QString spot = text.mid(begin, end - begin);
        // The anchors tell a symbol at the very edge from one after other text: "X ABC", with X at
        // index 0, gives "^X ", while "Y X ABC" stops at the letter Y and gives " X ".
        if (begin == 0)
            spot.prepend(QLatin1Char('^'));
        if (end == text.size())
            spot.append(QLatin1Char('$'));
        spots.append(spot);
    }
    return spots;
}

bool containsWord(const QString &text, const QString &word)
{
    // Matches whole words only: the lookarounds reject a word character on either side, and
    // Unicode properties make Cyrillic letters count as word characters too. So "UID: " does not
    // contain the word "ID", and escape keeps any symbol in the name literal.
    const QRegularExpression pattern(
        QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(word)),
        QRegularExpression::UseUnicodePropertiesOption);
    return text.contains(pattern);
}

bool hasLowerCase(const QString &text)
{
    // True if any character is lower case; text in capitals or with no letters at all gives false.
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar character) { return character.isLower(); });
}

bool isSectionTitle(const QString &key)
{
    // A key that starts with a digit, such as "01  DATI ACCOUNT", is a section title; the empty
    // key is not.
    return !key.isEmpty() && key.at(0).isDigit();
}

bool isCyrillic(QChar character)
{
    return character.script() == QChar::Script_Cyrillic;
}

bool isPolishLetter(QChar character)
{
    // Holds only the Polish diacritic letters; plain Latin letters pass through isAsciiLetter
    // inside isPolishAlphabet.
    return QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ").contains(character);
}

bool isAsciiLetter(QChar character)
{
    // Accepts Latin letters without diacritics: letters below 0x80, so any accented or Cyrillic
    // letter fails.
    return character.isLetter() && character.unicode() < 0x80;
}

// The rendering without the names that stay in Latin letters in every column.
QString withoutKeptNames(QString rendering)
{
    QStringList names;
    for (const char *name : keptNames)
        names.append(QString::fromUtf8(name));
    // Added only here, not to keptNames: without it, "ADMIN" in "НОВАЯ ПОЕЗДКА  •  YORN ADMIN"
    // would be left as Latin letters once "YORN" is removed, and would fail the Russian check.
    names.append(QStringLiteral("YORN ADMIN"));
    // Longest first, so that "Firebase Storage" goes whole before "Firebase".
    std::sort(names.begin(), names.end(),
        [](const QString &left, const QString &right) { return left.size() > right.size(); });
    // Removes names as whole words only, with the same lookarounds as containsWord, so a name
    // inside a longer Latin word stays and still fails the Cyrillic check.
    for (const QString &name : names) {
        rendering.remove(QRegularExpression(
            QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(name)),
            QRegularExpression::UseUnicodePropertiesOption));
    }
    return rendering;
}

// The letters of a text that do not pass `belongs`, for the failure message.
QString lettersOutside(const QString &text, bool (*belongs)(QChar))
{
    // Skips non-letters such as digits, spaces, punctuation and symbols, so an empty result means
    // the text passes.
    QString outside;
    for (QChar character : text) {
        if (character.isLetter() && !belongs(character))
            outside.append(character);
    }
    return outside;
}

bool isPolishAlphabet(QChar character)
{
    // The Polish column's alphabet: a plain Latin letter or a Polish diacritic letter.
    return isAsciiLetter(character) || isPolishLetter(character);
}

} // namespace

// Each slot checks one rule over the whole table; a slot with a _data twin runs once per data row,
// and its failures are reported under that row's tag.
class TranslationTableTest : public QObject
{
    Q_OBJECT

private slots:
    void tableShape();
    void keysInTableOrder();
    void renderingsInTheirColumnsScript_data();
    void renderingsInTheirColumnsScript();
    void prefixRows();
    void edgeSpacesRepeated_data();
    void edgeSpacesRepeated();
    void symbolsInPlace_data();
    void symbolsInPlace();
    void namesKept_data();
    void namesKept();
    void capitalsKept_data();
    void capitalsKept();
    void sectionNumbersKept_data();
    void sectionNumbersKept();
    void rangeWithEnDash_data();
    void rangeWithEnDash();
    void russianQuotes();
    void fixedRenderings_data();
    void fixedRenderings();
};

void TranslationTableTest::tableShape()
{
    // The size is fixed here, so adding or dropping a row fails here as well as in
    // keysInTableOrder.
    QCOMPARE(translationTableSize, std::size_t(149));
    QSet<QString> keys;
    int sectionTitles = 0;
    for (int row = 1; row <= int(translationTableSize); ++row) {
        const QString key = keyOf(row);
        QVERIFY2(!key.isEmpty(), qPrintable(QStringLiteral("row %1 has no key").arg(row)));
        // The set holds the keys already seen, so a repeated key fails at its later row, naming
        // that row.
        QVERIFY2(
            !keys.contains(key), qPrintable(QStringLiteral("row %1 repeats %2").arg(row).arg(key)));
        keys.insert(key);
        if (isSectionTitle(key))
            ++sectionTitles;
        // fromUtf8 turns invalid UTF-8 into the replacement character, so finding one means a
        // broken byte sequence in the table text.
        QVERIFY(!key.contains(QChar::ReplacementCharacter));
        for (const Language &language : languages) {
            const QString rendering = QString::fromUtf8(translationTable[row - 1].*language.text);
            QVERIFY2(!rendering.isEmpty(),
                qPrintable(QStringLiteral("row %1 has no %2 text")
                               .arg(row)
                               .arg(QLatin1String(language.code))));
            QVERIFY(!rendering.contains(QChar::ReplacementCharacter));
        }
    }
    // Exactly five keys start with a digit; sectionNumbersKept checks the format of those rows.
    QCOMPARE(sectionTitles, 5);
}

void TranslationTableTest::keysInTableOrder()
{
    // Lengths are compared first, so the loop below cannot read past either array.
    QCOMPARE(std::size(tableKeys), translationTableSize);
    for (std::size_t row = 0; row < translationTableSize; ++row) {
        const QString expected = QString::fromUtf8(tableKeys[row]);
        QVERIFY2(keyOf(int(row) + 1) == expected,
            qPrintable(QStringLiteral("row %1: \"%2\" where \"%3\" belongs")
                           .arg(row + 1)
                           .arg(keyOf(int(row) + 1), expected)));
    }
}

void TranslationTableTest::renderingsInTheirColumnsScript_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("polish");
    for (int row = 1; row <= int(translationTableSize); ++row) {
        const TranslationRow &entry = translationTable[row - 1];
        QTest::addRow("row %d", row)
            << QString::fromUtf8(entry.english) << QString::fromUtf8(entry.russian)
            << QString::fromUtf8(entry.polish);
    }
}

void TranslationTableTest::renderingsInTheirColumnsScript()
{
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QFETCH(QString, polish);

    // English: Latin letters without diacritics only.
    QVERIFY2(lettersOutside(english, isAsciiLetter).isEmpty(), qPrintable(english));

    // Russian: Cyrillic, Latin only for the names every column keeps, never a Polish letter.
    const QString russianWords = withoutKeptNames(russian);
    // Requires at least one Cyrillic letter once kept names are removed, so a rendering made only
    // of kept names, digits or symbols also fails.
    QVERIFY2(std::any_of(russianWords.cbegin(), russianWords.cend(), isCyrillic),
        qPrintable(QStringLiteral("no Cyrillic in \"%1\"").arg(russian)));
    // Any letter left after removing kept names must be Cyrillic; the message lists the stray
    // letters next to the full rendering.
    QVERIFY2(lettersOutside(russianWords, isCyrillic).isEmpty(),
        qPrintable(QStringLiteral("\"%1\" in \"%2\"")
                       .arg(lettersOutside(russianWords, isCyrillic), russian)));

    // Polish: the Latin alphabet with the Polish diacritics, never Cyrillic.
    QVERIFY2(lettersOutside(polish, isPolishAlphabet).isEmpty(),
        qPrintable(QStringLiteral("\"%1\" in \"%2\"")
                       .arg(lettersOutside(polish, isPolishAlphabet), polish)));
}

void TranslationTableTest::prefixRows()
{
    QStringList keys;
    for (int row = 1; row <= int(translationTableSize); ++row)
        keys.append(keyOf(row));
    QStringList prefixKeys;
    std::copy_if(keys.cbegin(), keys.cend(), std::back_inserter(prefixKeys), isPrefixKey);
    // Exactly 15 keys are prefix keys; adding or removing one means updating this count.
    QCOMPARE(prefixKeys.size(), 15);

    QStringList clashes;
    for (const QString &prefix : prefixKeys) {
        for (const QString &key : keys) {
            // A prefix key may not begin any other key: "Utente: " would clash with a key "Utente:
            // x", but "Utente · UID: " does not begin with it. Equal keys are skipped here and are
            // already rejected by tableShape.
            if (key != prefix && key.startsWith(prefix))
                clashes.append(QStringLiteral("\"%1\" begins \"%2\"").arg(prefix, key));
        }
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral("; "))));
}

void TranslationTableTest::edgeSpacesRepeated_data()
{
    addEveryRendering();
}

void TranslationTableTest::edgeSpacesRepeated()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // Edge spaces must match exactly: key " / persona" needs a rendering with one leading space
    // and none trailing, and "PARTENZA  " needs exactly two trailing spaces.
    QCOMPARE(leadingSpace(rendering), leadingSpace(key));
    QCOMPARE(trailingSpace(rendering), trailingSpace(key));
    // The colon is compared after trimming, so "Errore: " needs a rendering ending in a colon
    // before its space, and a key without a final colon forbids one.
    QCOMPARE(
        rendering.trimmed().endsWith(QLatin1Char(':')), key.trimmed().endsWith(QLatin1Char(':')));
}

void TranslationTableTest::symbolsInPlace_data()
{
    addEveryRendering();
}

void TranslationTableTest::symbolsInPlace()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // Checks every placed symbol, even ones the key lacks: empty lists on both sides pass, while a
    // symbol added, dropped, moved to an edge or spaced differently by the rendering fails.
    for (QChar symbol : placedSymbols)
        QCOMPARE(symbolSpots(rendering, symbol), symbolSpots(key, symbol));
}

void TranslationTableTest::namesKept_data()
{
    addEveryRendering();
}

void TranslationTableTest::namesKept()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // Only names the key holds as whole words must reappear. A key with "Firebase Storage"
    // therefore requires both "Firebase" and "Firebase Storage" as words in each rendering.
    for (const char *name : keptNames) {
        const QString word = QString::fromUtf8(name);
        if (containsWord(key, word))
            QVERIFY2(
                containsWord(rendering, word), qPrintable(QStringLiteral("%1 lost").arg(word)));
    }
}

void TranslationTableTest::capitalsKept_data()
{
    addEveryRendering();
}

void TranslationTableTest::capitalsKept()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // Applies only when the key has no lower-case letter, as with all-capital keys and keys with
    // no letters; a key with any lower-case letter puts no rule on the rendering.
    if (!hasLowerCase(key))
        QVERIFY2(!hasLowerCase(rendering), qPrintable(rendering));
}

void TranslationTableTest::sectionNumbersKept_data()
{
    addRenderingColumns();
    for (int row = 1; row <= int(translationTableSize); ++row) {
        // Only the section-title rows become data, three renderings each.
        if (isSectionTitle(keyOf(row)))
            addRenderingsOf(row);
    }
}

void TranslationTableTest::sectionNumbersKept()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // Two digits, two spaces, then a non-space: "01  DATI ACCOUNT" matches, but "01 DATI" and "1
    // DATI" do not.
    const QRegularExpression numbered(QStringLiteral("^\\d\\d  \\S"));
    QVERIFY2(numbered.match(key).hasMatch(), qPrintable(key));
    QVERIFY2(numbered.match(rendering).hasMatch(), qPrintable(rendering));
    // The first four characters, the number plus both spaces, must be the key's own, so a
    // rendering cannot renumber its section.
    QCOMPARE(rendering.left(4), key.left(4));
}

void TranslationTableTest::rangeWithEnDash_data()
{
    addRenderingColumns();
    // These rows are chosen by number, so moving these keys in the table means changing these
    // numbers too.
    addRenderingsOf(26);
    addRenderingsOf(37);
}

void TranslationTableTest::rangeWithEnDash()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    // The key itself keeps the hyphen, which confirms the chosen row still holds the range.
    QVERIFY(key.contains(QLatin1String("3-32")));
    // Both the en dash must appear and the hyphen form must be gone, so a rendering that has both
    // still fails.
    QVERIFY2(rendering.contains(QStringLiteral("3\u201332")), qPrintable(rendering));
    QVERIFY2(!rendering.contains(QLatin1String("3-32")), qPrintable(rendering));
}

void TranslationTableTest::russianQuotes()
{
    // Row 42 is chosen by number. The opening mark must exist, and the first closing mark must
    // come after it.
    const QString rendering = QString::fromUtf8(translationTable[42 - 1].russian);
    const qsizetype opening = rendering.indexOf(QChar(0x00AB));
    QVERIFY2(opening >= 0, qPrintable(rendering));
    QVERIFY2(rendering.indexOf(QChar(0x00BB)) > opening, qPrintable(rendering));
}

void TranslationTableTest::fixedRenderings_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("italian");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("polish");
    for (const FixedRow &fixed : fixedRows) {
        QTest::addRow("row %d", fixed.row)
            << fixed.row << QString::fromUtf8(fixed.italian) << QString::fromUtf8(fixed.english)
            << QString::fromUtf8(fixed.russian) << QString::fromUtf8(fixed.polish);
    }
}

void TranslationTableTest::fixedRenderings()
{
    QFETCH(int, row);
    QFETCH(QString, italian);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QFETCH(QString, polish);
    // Checked before indexing, since a row number outside the table would read past the array.
    QVERIFY(row >= 1 && row <= int(translationTableSize));
    const TranslationRow &entry = translationTable[row - 1];
    // Comparing the Italian text as well catches a fixed row whose key has shifted to another row.
    QCOMPARE(QString::fromUtf8(entry.italian), italian);
    QCOMPARE(QString::fromUtf8(entry.english), english);
    QCOMPARE(QString::fromUtf8(entry.russian), russian);
    QCOMPARE(QString::fromUtf8(entry.polish), polish);
}

// Builds main without an application object; the slots use only strings and the table.
QTEST_APPLESS_MAIN(TranslationTableTest)

#include "tst_translationtable.moc"
