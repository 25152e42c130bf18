#include "translationtable.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

struct Language
{
    const char *code;
    const char *TranslationRow::*text;
};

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

QString keyOf(int row)
{
    return QString::fromUtf8(translationTable[row - 1].italian);
}

bool isPrefixKey(const QString &key)
{
    return key.endsWith(QLatin1Char(' ')) || key.endsWith(QLatin1Char(':'));
}

void addRenderingColumns()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("rendering");
}

void addRenderingsOf(int row)
{
    const TranslationRow &entry = translationTable[row - 1];
    for (const Language &language : languages) {
        QTest::addRow("%d/%s", row, language.code)
            << QString::fromUtf8(entry.italian) << QString::fromUtf8(entry.*language.text);
    }
}

void addEveryRendering()
{
    addRenderingColumns();
    for (int row = 1; row <= int(translationTableSize); ++row)
        addRenderingsOf(row);
}

QString leadingSpace(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text.at(length).isSpace())
        ++length;
    return text.left(length);
}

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
    for (qsizetype at = text.indexOf(symbol); at >= 0; at = text.indexOf(symbol, at + 1)) {
        qsizetype begin = at;
        while (begin > 0 && !text.at(begin - 1).isLetterOrNumber())
            --begin;
        qsizetype end = at + 1;
        while (end < text.size() && !text.at(end).isLetterOrNumber())
            ++end;
        QString spot = text.mid(begin, end - begin);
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
    const QRegularExpression pattern(
        QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(word)),
        QRegularExpression::UseUnicodePropertiesOption);
    return text.contains(pattern);
}

bool hasLowerCase(const QString &text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar character) { return character.isLower(); });
}

bool isSectionTitle(const QString &key)
{
    return !key.isEmpty() && key.at(0).isDigit();
}

} // namespace

class TranslationTableTest : public QObject
{
    Q_OBJECT

private slots:
    void tableShape();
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
    QCOMPARE(translationTableSize, std::size_t(149));
    QSet<QString> keys;
    int sectionTitles = 0;
    for (int row = 1; row <= int(translationTableSize); ++row) {
        const QString key = keyOf(row);
        QVERIFY2(!key.isEmpty(), qPrintable(QStringLiteral("row %1 has no key").arg(row)));
        QVERIFY2(
            !keys.contains(key), qPrintable(QStringLiteral("row %1 repeats %2").arg(row).arg(key)));
        keys.insert(key);
        if (isSectionTitle(key))
            ++sectionTitles;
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
    QCOMPARE(sectionTitles, 5);
}

void TranslationTableTest::prefixRows()
{
    QStringList keys;
    for (int row = 1; row <= int(translationTableSize); ++row)
        keys.append(keyOf(row));
    QStringList prefixKeys;
    std::copy_if(keys.cbegin(), keys.cend(), std::back_inserter(prefixKeys), isPrefixKey);
    QCOMPARE(prefixKeys.size(), 15);

    QStringList clashes;
    for (const QString &prefix : prefixKeys) {
        for (const QString &key : keys) {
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
    QCOMPARE(leadingSpace(rendering), leadingSpace(key));
    QCOMPARE(trailingSpace(rendering), trailingSpace(key));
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
    if (!hasLowerCase(key))
        QVERIFY2(!hasLowerCase(rendering), qPrintable(rendering));
}

void TranslationTableTest::sectionNumbersKept_data()
{
    addRenderingColumns();
    for (int row = 1; row <= int(translationTableSize); ++row) {
        if (isSectionTitle(keyOf(row)))
            addRenderingsOf(row);
    }
}

void TranslationTableTest::sectionNumbersKept()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    const QRegularExpression numbered(QStringLiteral("^\\d\\d  \\S"));
    QVERIFY2(numbered.match(key).hasMatch(), qPrintable(key));
    QVERIFY2(numbered.match(rendering).hasMatch(), qPrintable(rendering));
    QCOMPARE(rendering.left(4), key.left(4));
}

void TranslationTableTest::rangeWithEnDash_data()
{
    addRenderingColumns();
    addRenderingsOf(26);
    addRenderingsOf(37);
}

void TranslationTableTest::rangeWithEnDash()
{
    QFETCH(QString, key);
    QFETCH(QString, rendering);
    QVERIFY(key.contains(QLatin1String("3-32")));
    QVERIFY2(rendering.contains(QStringLiteral("3\u201332")), qPrintable(rendering));
    QVERIFY2(!rendering.contains(QLatin1String("3-32")), qPrintable(rendering));
}

void TranslationTableTest::russianQuotes()
{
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
    QVERIFY(row >= 1 && row <= int(translationTableSize));
    const TranslationRow &entry = translationTable[row - 1];
    QCOMPARE(QString::fromUtf8(entry.italian), italian);
    QCOMPARE(QString::fromUtf8(entry.english), english);
    QCOMPARE(QString::fromUtf8(entry.russian), russian);
    QCOMPARE(QString::fromUtf8(entry.polish), polish);
}

QTEST_APPLESS_MAIN(TranslationTableTest)

#include "tst_translationtable.moc"
