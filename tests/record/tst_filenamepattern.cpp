// The file name pattern of a disk search: wildcard or regular expression, and
// the patterns that are neither.

#include "record/filenamepattern.h"

#include <QtTest>

// Checks the fileNamePattern functions against two tables: patterns that must compile, with a file
// name to try, and strings that must be refused. Qt Test runs a _data slot first and then calls
// its partner once per row, where QFETCH reads the columns by name. compile and problem have to
// agree: a valid expression goes with an empty problem text, an invalid one with a non-empty text.
class tst_filenamepattern : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void invalid_data();
    void invalid();
};

void tst_filenamepattern::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wildcard");
    QTest::addColumn<bool>("match");
    // A valid expression, yet meant as a file pattern: ? is one character.
    QTest::newRow("? wildcard") << "moon?jpg"
                                << "moon.jpg" << true << true;
    QTest::newRow("? wildcard, whole name") << "moon?jpg"
                                            << "full-moon.jpg" << true << false;
    // As a regular expression the ? makes the n optional and moojpg is found; as a wildcard it
    // needs one character between moon and jpg.
    QTest::newRow("? as regex would match") << "moon?jpg"
                                            << "moojpg" << true << false;
    QTest::newRow("* wildcard") << "m*.jpg"
                                << "Moon.JPG" << true << true;
    QTest::newRow("* wildcard, dot is a dot") << "*.jpg"
                                              << "photo_jpg" << true << false;
    QTest::newRow("* wildcard, whole name") << "*.jpg"
                                            << "photo.jpg.png" << true << false;
    QTest::newRow("dots and ?") << "IMG_00??.*"
                                << "img_0042.tif" << true << true;
    QTest::newRow("regex anywhere") << "moon|sun"
                                    << "the-sun.jpg" << false << true;
    QTest::newRow("plain text anywhere") << "kay"
                                         << "kay-portrait.jpg" << false << true;
    // A ? alone does not make a wildcard: here it leaves the u optional, and COLOR is found
    // because case is ignored.
    QTest::newRow("regex with ?") << "^colou?r"
                                  << "COLOR-1.png" << false << true;
    QTest::newRow("regex with class") << "[0-9]+\\.png$"
                                      << "a12.png" << false << true;
    // No valid expression, but a file pattern with literal brackets.
    QTest::newRow("invalid regex, wildcard") << "*(1).jpg"
                                             << "copy (1).jpg" << false << true;
}

void tst_filenamepattern::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, wildcard);
    QFETCH(bool, match);
    QCOMPARE(fileNamePattern::isWildcard(pattern), wildcard);
    const QRegularExpression expression = fileNamePattern::compile(pattern);
    // An invalid expression matches nothing, so without this check the rows that expect no match
    // could pass for the wrong reason.
    QVERIFY(expression.isValid());
    QVERIFY(fileNamePattern::problem(pattern).isEmpty());
    QCOMPARE(expression.match(name).hasMatch(), match);
}

void tst_filenamepattern::invalid_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("open parenthesis") << "(abc";
    QTest::newRow("open bracket") << "[";
    // The * does not rescue this one: the open bracket is refused with or without it.
    QTest::newRow("bracket with wildcard") << "[*";
    QTest::newRow("dangling backslash") << "abc\\";
}

void tst_filenamepattern::invalid()
{
    QFETCH(QString, pattern);
    QVERIFY(!fileNamePattern::compile(pattern).isValid());
    QVERIFY(!fileNamePattern::problem(pattern).isEmpty());
}

QTEST_APPLESS_MAIN(tst_filenamepattern)
#include "tst_filenamepattern.moc"
