#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

#include "desktop/DialogService.h"

namespace qvpsync::test {

// The dialog service of the desktop tests: every box, question and chooser must have been
// expected, in order, with (a part of) its text; an unexpected one fails the test (and is
// answered No / cancelled). Each one asked is recorded.
class TScriptedDialogs final : public IDialogService {
public:
  enum class TAsk { Message, Question, QuestionWithCancel, OpenFile, SaveFile, Directory };
  struct TExpected {
    TAsk Ask;
    QString TextPart;  // the text (or chooser title) must contain it
    QString Answer;    // questions: "Yes", "No" (or "Cancel"); choosers: the path chosen ("" cancels)
    TMessageKind Kind = TMessageKind::Information;
    bool CheckKind = false;
  };
  struct TAsked {
    TAsk Ask;
    TMessageKind Kind;
    QString Text;
  };

  ~TScriptedDialogs() override;

  // Boxes of any kind / of one kind.
  void ExpectMessage(const QString& textPart);
  void ExpectMessage(TMessageKind kind, const QString& textPart);
  void ExpectQuestion(const QString& textPart, bool yes);
  void ExpectQuestion(const QString& textPart, TAnswer answer);  // Yes, No and Cancel
  void ExpectOpenFile(const QString& titlePart, const QString& path);
  void ExpectSaveFile(const QString& titlePart, const QString& path);
  void ExpectDirectory(const QString& titlePart, const QString& path);

  // Whether every expected dialog was asked.
  bool AllAsked() const { return FExpected.empty(); }
  const QList<TAsked>& Asked() const { return FAsked; }
  // The texts asked, in order.
  QStringList AskedTexts() const;

  void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) override;
  bool AskYesNo(QWidget* parent, TMessageKind kind, const QString& question) override;
  TAnswer AskYesNoCancel(QWidget* parent, TMessageKind kind, const QString& question) override;
  QString ChooseOpenFile(QWidget* parent, const TFileChoice& choice) override;
  QString ChooseSaveFile(QWidget* parent, const TFileChoice& choice) override;
  QString ChooseDirectory(QWidget* parent, const QString& title,
                          const QString& startDirectory) override;

private:
  // The next expectation when it matches, else a failure; the answer ("" when unexpected).
  QString Take(TAsk ask, TMessageKind kind, const QString& text);

  std::deque<TExpected> FExpected;
  QList<TAsked> FAsked;
};

}  // namespace qvpsync::test
