/*
 * A scripted dialog service. Each Expect call queues one expected dialog together with its answer.
 * Each dialog method called by the code under test goes through Take, which records the dialog and
 * compares it with the front of the queue. A match dequeues the expectation and returns its
 * answer. A mismatch, or an empty queue, fails the test and answers with an empty string, which
 * the callers turn into No, Cancel or no path. Every expectation still queued when the object is
 * destroyed fails the test.
 */
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync::test {

namespace {

const char* AskName(TScriptedDialogs::TAsk ask) {
  switch (ask) {
    case TScriptedDialogs::TAsk::Message:
      return "message box";
    case TScriptedDialogs::TAsk::Question:
      return "question";
    case TScriptedDialogs::TAsk::QuestionWithCancel:
      return "question with Cancel";
    case TScriptedDialogs::TAsk::OpenFile:
      return "open-file chooser";
    case TScriptedDialogs::TAsk::SaveFile:
      return "save-file chooser";
    case TScriptedDialogs::TAsk::Directory:
      return "directory chooser";
  }
  // Reached only for a value outside the enumerators.
  return "dialog";
}

}  // namespace

TScriptedDialogs::~TScriptedDialogs() {
  for (const TExpected& expected : FExpected)
    ADD_FAILURE() << "expected " << AskName(expected.Ask) << " with \""
                  << expected.TextPart.toStdString() << "\" was never shown";
}

void TScriptedDialogs::ExpectMessage(const QString& textPart) {
  // Without a kind, CheckKind stays false and a box of any kind matches. The answer is empty
  // because a box returns nothing.
  FExpected.push_back({TAsk::Message, textPart, QString()});
}

void TScriptedDialogs::ExpectMessage(TMessageKind kind, const QString& textPart) {
  FExpected.push_back({TAsk::Message, textPart, QString(), kind, true});
}

void TScriptedDialogs::ExpectQuestion(const QString& textPart, bool yes) {
  FExpected.push_back({TAsk::Question, textPart, yes ? u"Yes"_s : u"No"_s});
}

void TScriptedDialogs::ExpectQuestion(const QString& textPart, TAnswer answer) {
  // Cancel is stored for any answer other than Yes or No.
  FExpected.push_back({TAsk::QuestionWithCancel, textPart,
                       answer == TAnswer::Yes  ? u"Yes"_s
                       : answer == TAnswer::No ? u"No"_s
                                               : u"Cancel"_s});
}

void TScriptedDialogs::ExpectOpenFile(const QString& titlePart, const QString& path) {
  FExpected.push_back({TAsk::OpenFile, titlePart, path});
}

void TScriptedDialogs::ExpectSaveFile(const QString& titlePart, const QString& path) {
  FExpected.push_back({TAsk::SaveFile, titlePart, path});
}

void TScriptedDialogs::ExpectDirectory(const QString& titlePart, const QString& path) {
  FExpected.push_back({TAsk::Directory, titlePart, path});
}

QStringList TScriptedDialogs::AskedTexts() const {
  QStringList texts;
  for (const TAsked& asked : FAsked)
    texts.append(asked.Text);
  return texts;
}

QString TScriptedDialogs::Take(TAsk ask, TMessageKind kind, const QString& text) {
  FAsked.append({ask, kind, text});
  if (FExpected.empty()) {
    ADD_FAILURE() << "unexpected " << AskName(ask) << ": " << text.toStdString();
    return {};
  }
  // Matching is by substring: an expected part "saved" matches the text "File saved.", and an
  // empty part matches any text of the right dialog.
  const TExpected expected = FExpected.front();
  if (expected.Ask != ask || !text.contains(expected.TextPart) ||
      (expected.CheckKind && expected.Kind != kind)) {
    ADD_FAILURE() << "expected " << AskName(expected.Ask) << " with \""
                  << expected.TextPart.toStdString() << "\", got " << AskName(ask) << ": "
                  << text.toStdString();
    // A mismatched expectation stays queued. Later dialogs are compared with it again, and it
    // fails once more in the destructor.
    return {};
  }
  FExpected.pop_front();
  return expected.Answer;
}

void TScriptedDialogs::ShowMessage(QWidget*, TMessageKind kind, const QString& text) {
  Take(TAsk::Message, kind, text);
}

bool TScriptedDialogs::AskYesNo(QWidget*, TMessageKind kind, const QString& question) {
  return Take(TAsk::Question, kind, question) == u"Yes"_s;
}

TAnswer TScriptedDialogs::AskYesNoCancel(QWidget*, TMessageKind kind, const QString& question) {
  const QString answer = Take(TAsk::QuestionWithCancel, kind, question);
  // An empty answer from a failed match becomes Cancel.
  return answer == u"Yes"_s ? TAnswer::Yes : answer == u"No"_s ? TAnswer::No : TAnswer::Cancel;
}

QString TScriptedDialogs::ChooseOpenFile(QWidget*, const TFileChoice& choice) {
  // Choosers are matched by their title and recorded with kind Information; the path returned is
  // the expectation's answer.
  return Take(TAsk::OpenFile, TMessageKind::Information, choice.Title);
}

QString TScriptedDialogs::ChooseSaveFile(QWidget*, const TFileChoice& choice) {
  return Take(TAsk::SaveFile, TMessageKind::Information, choice.Title);
}

QString TScriptedDialogs::ChooseDirectory(QWidget*, const QString& title, const QString&) {
  return Take(TAsk::Directory, TMessageKind::Information, title);
}

}  // namespace qvpsync::test
