// Catalogues by locale.

#include "ShellProcess.h"

namespace {

// The launch of an unsupported scheme ends with 1 before any session exists. Under de_DE the log
// must hold neither a failed catalogue load nor a failed translation self-test. The gate probe's
// refusal box must then come out in German.
TEST_F(ShellProcess, GermanLocaleLoadsItsCatalogues)
{
    auto process = start(TESSALVPN, {"foo://x"}, "de_DE.UTF-8");
    EXPECT_EQ(finish(*process), 1);
    const QString text = log();
    EXPECT_FALSE(text.contains("Translator error")) << text.toStdString();
    EXPECT_FALSE(text.contains("Translation self-test failed"));

    // The gate probe runs without arguments. Its box is read from standard error, where the text
    // sits between "text=[" and "]".
    auto probe = start(GATE_PROBE, {}, "de_DE.UTF-8");
    EXPECT_EQ(finish(*probe), 1);
    const QString err = QString::fromUtf8(probe->readAllStandardError());
    EXPECT_TRUE(err.contains("text=[Die Qt-Version ist niedriger als erwartet. Aktuell=")) << err.toStdString();
}

// Taiwan, Hong Kong and Macau must all pick the traditional catalogue. zh_CN, checked after the
// loop, must pick the simplified one, so a mapping that sends every zh_* locale to one catalogue
// fails on one side or the other.
TEST_F(ShellProcess, TraditionalChineseLocalesLoadTheTraditionalCatalogue)
{
    for (const char* locale : {"zh_TW.UTF-8", "zh_HK.UTF-8", "zh_MO.UTF-8"}) {
        auto probe = start(GATE_PROBE, {}, locale);
        EXPECT_EQ(finish(*probe), 1);
        const QString err = QString::fromUtf8(probe->readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8("text=[Qt 版本低於預期。"))) << locale << err.toStdString();
    }
    auto probe = start(GATE_PROBE, {}, "zh_CN.UTF-8");
    EXPECT_EQ(finish(*probe), 1);
    EXPECT_TRUE(
        QString::fromUtf8(probe->readAllStandardError()).contains(QString::fromUtf8("text=[Qt 版本低于预期。")));
}

// The English probe runs under the upper-case name EN_GB and must show the untranslated text. Its
// "Translat" check matches both "Translator error" and "Translation self-test", so neither record
// may appear.
TEST_F(ShellProcess, EnglishLoadsNoCatalogueAndAMissingLanguageIsLogged)
{
    auto english = start(GATE_PROBE, {}, "EN_GB.UTF-8");
    EXPECT_EQ(finish(*english), 1);
    EXPECT_TRUE(
        QString::fromUtf8(english->readAllStandardError()).contains("text=[QT version is lower than expected."));
    EXPECT_FALSE(log().contains("Translat"));

    auto portuguese = start(TESSALVPN, {"foo://x"}, "pt_BR.UTF-8");
    EXPECT_EQ(finish(*portuguese), 1);
    const QString text = log();
    // pt_BR has no catalogue. The log needs one failure record for each of the three file prefixes
    // (own, qt_, qtbase_), and exactly three in all.
    for (const char* prefix : {"", "qt_", "qtbase_"})
        EXPECT_TRUE(text.contains(QStringLiteral("Translator error: locale:'pt_BR', file '%1', from: ':/'... "
                                                 "failed to load/failed to install")
                                      .arg(prefix)))
            << prefix << text.toStdString();
    EXPECT_EQ(text.count("Translator error"), 3);
    EXPECT_TRUE(text.contains("Translation self-test failed: QObject::tr(Help)='Help', locale=pt_BR"));
}

// The close-your-browsers question with a browser running: its standard
// buttons come from the toolkit's catalogue of the user's language.
TEST_F(ShellProcess, QuestionBoxesShowTheToolkitsButtonsInTheUsersLanguage)
{
    // The browser runs beside the cleanup in its pid namespace, seen by nothing else.
    PRIVATE_PIDS(cleanup, "/bin/bash",
                 {"-c", "(exec -a chrome sleep 60) & sleep 0.2; exec \"$0\" --cleanup", DIALOG_PROBE});
    // Each row holds the locale and the Retry and No button texts expected from the toolkit in it.
    // The No text also serves as the answer the probe presses.
    const struct {
        const char* locale;
        const char* retry;
        const char* no;
    } rows[] = {
        {"de_DE.UTF-8", "Wiederholen", "Nein"},
        {"ja_JP.UTF-8", "再試行", "いいえ(N)"},
    };
    for (const auto& row : rows) {
        QProcessEnvironment env = environment(row.locale);
        // The probe presses the button with this text. The pressed= field checked below must echo
        // it.
        env.insert("TESSAL_PROBE_ANSWER", QString::fromUtf8(row.no));
        auto probe = start(cleanup.first(), cleanup.mid(1), row.locale, &env);
        EXPECT_EQ(finish(*probe), 1) << row.locale;
        const QString err = QString::fromUtf8(probe->readAllStandardError());
        // Both groups are greedy: the first holds the pressed button's text, the second the shown
        // buttons joined with '|'.
        const QRegularExpression buttons(QStringLiteral("pressed=\\[(.*)\\] buttons=\\[(.*)\\]"));
        const QRegularExpressionMatch match = buttons.match(err);
        ASSERT_TRUE(match.hasMatch()) << row.locale << err.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromUtf8(row.no));
        QStringList shown = match.captured(2).split('|');
        // Both lists are sorted, so the order the box puts its buttons in does not matter.
        shown.sort();
        QStringList expected{QString::fromUtf8(row.retry), QString::fromUtf8(row.no)};
        expected.sort();
        EXPECT_EQ(shown, expected) << row.locale;
    }
}

} // namespace
