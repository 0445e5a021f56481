// The e-mail check: its three answers, the trimming and lower-casing, and the field a user
// types into.

#include "GUI/Widgets/emailvalidator.h"

#include "skoveltest.h"

#include <QLineEdit>
#include <QtTest>

using NRQ::Skovel::GUI::EmailValidator;

// Feeds addresses to the validator and checks both of its results: the state it returns and the
// text it rewrites in place. The first tests call it directly, while the last sets it on a line
// edit and types, so that the state decides whether a key is accepted. Intermediate text may stay
// in the field but does not count as acceptable input; Invalid text is refused.
class TestEmailValidator : public QObject
{
    Q_OBJECT

private slots:
    void validate_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<int>("state");
        // Each value in a row must have exactly the type of its column, so the enum values become
        // ints first.
        const int acceptable = QValidator::Acceptable;
        const int intermediate = QValidator::Intermediate;
        const int invalid = QValidator::Invalid;
        QTest::newRow("complete") << "anna.berg@example.com" << "anna.berg@example.com" << acceptable;
        QTest::newRow("capitals and blanks") << "  Anna.Berg+Cloud@Mail.Example.ORG \t"
                                             << "anna.berg+cloud@mail.example.org" << acceptable;
        QTest::newRow("two-letter top level") << "a_b%c-d@x-y.de" << "a_b%c-d@x-y.de" << acceptable;
        QTest::newRow("four-letter top level") << "a@b.info" << "a@b.info" << acceptable;
        QTest::newRow("empty") << "" << "" << intermediate;
        QTest::newRow("blanks only") << "   " << "" << intermediate;
        // The stages of typing an address have to be Intermediate; if one were Invalid, the line
        // edit would refuse the key and the address could not be completed.
        QTest::newRow("name part") << "anna" << "anna" << intermediate;
        QTest::newRow("name and at-sign") << "anna@" << "anna@" << intermediate;
        QTest::newRow("domain") << "anna@example" << "anna@example" << intermediate;
        QTest::newRow("dot after the domain") << "anna@example." << "anna@example." << intermediate;
        // One letter is too short for the last part and five are too long; two and four pass in
        // the rows above.
        QTest::newRow("one-letter top level") << "anna@example.c" << "anna@example.c" << intermediate;
        QTest::newRow("five-letter top level") << "anna@example.store" << "anna@example.store" << intermediate;
        // From here on, typing more cannot mend the text. Blanks are trimmed at the ends only, so
        // the inner one stays and makes the input Invalid.
        QTest::newRow("blank inside") << "anna berg@example.com" << "anna berg@example.com" << invalid;
        QTest::newRow("two at-signs") << "anna@@example.com" << "anna@@example.com" << invalid;
        QTest::newRow("second at-sign") << "anna@example@com" << "anna@example@com" << invalid;
        QTest::newRow("comma") << "anna,berg@example.com" << "anna,berg@example.com" << invalid;
        QTest::newRow("non-ASCII") << QString::fromUtf8("jörg@example.com") << QString::fromUtf8("jörg@example.com")
                                   << invalid;
    }

    void validate()
    {
        QFETCH(QString, input);
        QFETCH(QString, normalised);
        QFETCH(int, state);
        EmailValidator validator(nullptr);
        // The cursor must be left alone even where the text is shorter: in the "empty" row 3 lies
        // past the end and is still expected back.
        int position = 3;
        QCOMPARE(int(validator.validate(input, position)), state);
        QCOMPARE(input, normalised);
        QCOMPARE(position, 3);
    }

    void fixupOnlyNormalises()
    {
        EmailValidator validator(nullptr);
        // The comma and the inner blanks remain, so the result is tidier but still not an address.
        QString text = QStringLiteral(" Not An, Address ");
        validator.fixup(text);
        QCOMPARE(text, QStringLiteral("not an, address"));
    }

    void typedIntoAField()
    {
        QWidget window;
        auto* field = new QLineEdit(&window);
        // setValidator takes no ownership; the field, as parent, deletes the validator.
        field->setValidator(new EmailValidator(field));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("  Anna.Berg@Example.COM  "));
        QCOMPARE(field->text(), QStringLiteral("anna.berg@example.com"));
        QVERIFY(field->hasAcceptableInput());
        // A comma is refused as it is typed.
        QTest::keyClick(field, Qt::Key_Comma);
        QCOMPARE(field->text(), QStringLiteral("anna.berg@example.com"));
        field->clear();
        // With "stor" the last part has four letters and is acceptable; the final "e" makes the
        // text Intermediate again, so the letter stays but the input no longer counts.
        QTest::keyClicks(field, QStringLiteral("anna@example.store"));
        QCOMPARE(field->text(), QStringLiteral("anna@example.store"));
        QVERIFY(!field->hasAcceptableInput());
    }
};

SKOVEL_TEST_MAIN(TestEmailValidator)
#include "tst_emailvalidator.moc"
