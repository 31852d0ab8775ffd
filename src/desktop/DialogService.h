#pragma once

#include <QString>

class QWidget;

namespace qvpsync {

// How a message box looks: its icon and title.
enum class TMessageKind { Information, Warning, Error };

// The answer to a question with Yes, No and Cancel.
enum class TAnswer { Yes, No, Cancel };

// What a file chooser starts with.
struct TFileChoice {
  QString Title;
  QString StartPath;      // a file or a directory
  QString DefaultSuffix;  // without the full stop ("tsf")
  QString Filter;         // "Quorvex Sync File (*.tsf)"
};

// Every message box, question and file or directory chooser of the desktop goes through this
// interface, so that tests answer them (and fail on a question they did not expect). The real one
// (ui/WidgetsDialogService) shows non-native Qt dialogs. parent may be null.
//
// GUI thread only.
class IDialogService {
public:
  virtual ~IDialogService() = default;

  virtual void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* parent, TMessageKind kind, const QString& question) = 0;
  // A question with Yes, No and Cancel (closing the box is Cancel).
  virtual TAnswer AskYesNoCancel(QWidget* parent, TMessageKind kind, const QString& question) = 0;
  // Each returns the chosen path, or an empty text when the person cancelled.
  virtual QString ChooseOpenFile(QWidget* parent, const TFileChoice& choice) = 0;
  virtual QString ChooseSaveFile(QWidget* parent, const TFileChoice& choice) = 0;
  virtual QString ChooseDirectory(QWidget* parent, const QString& title,
                                  const QString& startDirectory) = 0;
};

}  // namespace qvpsync
