#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/check-translations on a small source tree holding each way a text reaches the
translation, and the ways a text does not."""

import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-translations"

FILES = {
    "src/support/translation.h": """
        QString Translate(const QString& text);
        using Translator = std::function<QString(const QString&)>;
        inline QString translated(const Translator& tr, const QString& text)
        {
            return tr ? tr(text) : text;
        }
        inline constexpr const char* kShared = "Shared constant";
        struct Spec {
            int id;
            const char* caption;
        };
        struct Row {
            QString label;
        };
    """,
    "src/app/form.cpp": """
        namespace {
        QString t(const char* text)
        {
            return Translate(QString::fromUtf8(text));
        }
        constexpr Spec kSpecs[] = {
            {1, "Table column"},
            {2, "Present"},
        };
        QString labelOf(int id)
        {
            if (id == 0)
                return QStringLiteral("Returned label");
            return {};
        }
        } // namespace

        void Form::build(const Translator& tr, bool joined)
        {
            // Translate(QStringLiteral("In a comment"));
            const QString quoted = QStringLiteral("Translate(\\"In a string\\")");
            AddHistoryEntry(QStringLiteral("History line"));
            setTitle(Translate(QStringLiteral("Present")));
            setTitle(Translate(QStringLiteral("Direct")));
            setTitle(Translate(QString::fromLatin1("Two " "parts")));
            setTitle(Translate(joined ? QStringLiteral("Unjoin") : QStringLiteral("Present")));
            setTitle(t("Helper"));
            auto add = [this](int count, const char* text) {
                show(Translate(QString::fromLatin1(text)).arg(count));
            };
            add(2, "%1 lambda");
            static const char* const names[2] = {"Array one", "Present"};
            for (int i = 0; i < 2; ++i)
                show(Translate(QString::fromLatin1(names[i])));
            show(Translate(QString::fromLatin1(kSpecs[0].caption)));
            show(Translate(QString::fromLatin1(kShared)));
            m_question = QStringLiteral("Member");
            m_question = Translate(m_question);
            Row row;
            row.label = labelOf(0);
            show(Translate(row.label));
            show(translated(tr, QStringLiteral("Through a translator")));
            show(Translate(QStringLiteral("Two\\nlines")));
            show(Translate(userText()));
            QString Translate(const QString& text);
        }
    """,
    # A t() of its own in another file translates nothing.
    "cli/other.cpp": """
        void t(const char* name);
        void run()
        {
            t("Not a translation");
        }
    """,
}

TABLE = "3\nPresent\nPresente\nPrésent\nShared constant\nConstante\nConstante\n"


def run(files, table):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = Path(root, rel)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(text), encoding="utf-8")
        languages = Path(root, "data/languages")
        languages.mkdir(parents=True)
        (languages / "transl.dat").write_text(table, encoding="utf-8")
        done = subprocess.run([sys.executable, str(SCRIPT), "--sources", root, str(languages)],
                              capture_output=True, text=True)
        return done.returncode, done.stderr.splitlines()


class CheckTranslationsTest(unittest.TestCase):
    def test_names_every_untranslated_text_and_only_those(self):
        code, problems = run(FILES, TABLE)
        self.assertEqual(code, 1)
        missing = sorted(p.split(": no translation for ", 1)[1] for p in problems
                         if ": no translation for " in p)
        self.assertEqual(missing, sorted(repr(text) for text in [
            "Direct", "Two parts", "Unjoin", "Helper", "%1 lambda", "Array one", "Table column",
            "Member", "Returned label", "Through a translator"]))
        # Each names where the text stands.
        self.assertIn("src/app/form.cpp:25: no translation for 'Direct'", problems)
        self.assertIn("src/app/form.cpp:8: no translation for 'Table column'", problems)
        self.assertTrue(any(p.startswith("src/app/form.cpp:45: ") and "'userText()'" in p
                            and "cannot see" in p for p in problems), problems)
        self.assertTrue(any("'Two\\nlines'" in p and "line break" in p for p in problems), problems)
        self.assertEqual(problems[-1], f"{len(problems) - 1} problem(s)")

    def test_a_complete_table_passes(self):
        files = {
            "src/a.cpp": """
                QString Translate(const QString& text);
                void f() { show(Translate(QStringLiteral("Present"))); }
            """,
        }
        code, problems = run(files, TABLE)
        self.assertEqual((code, problems), (0, []))

    def test_a_group_missing_a_language_line_is_no_translation(self):
        files = {"src/a.cpp": 'void f() { show(Translate(QStringLiteral("Last"))); }\n'}
        code, problems = run(files, TABLE + "Last\nÚltimo\n")
        self.assertEqual(code, 1)
        self.assertIn("src/a.cpp:1: no translation for 'Last'", problems)


if __name__ == "__main__":
    unittest.main()
