#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "desktop/NavController.h"

namespace qvpsync {

class IDialogService;
class TCustomSync;

// One error line of a page, and the control the person is sent to (may be null).
struct TFieldError {
  QString Text;
  QPointer<QWidget> Control;
};

// The base of every wizard page: edits one object (its SyncItem) and checks it before the wizard
// moves on. FieldsAreValid collects the page's own errors (ValidateFields); when there are none
// it stores the page into the object (DoStore) and asks the object's own check
// (SettingsAreValid), whose messages the page may put in its own words (AdjustItemErrors); when
// that passes, the page's OnValidate check runs (with the wait cursor). Remaining errors are shown
// in one box and the first one's control gets the focus.
//
// GUI thread.
class TfrSyncBase : public QWidget {
  Q_OBJECT

public:
  TfrSyncBase(IDialogService& dialogs, QWidget* parent = nullptr);
  ~TfrSyncBase() override;

  TCustomSync* SyncItem() const { return FSyncItem; }
  // Throws EDeveloperException "<class> is not an an acceptable class instance for SyncItem" for
  // an object the page does not edit.
  void SetSyncItem(TCustomSync* item);
  bool SettingsModified() const { return FSettingsModified; }
  void SetSettingsModified(bool value) { FSettingsModified = value; }
  void SetOnValidate(std::function<void(QStringList& errors)> check) {
    FOnValidate = std::move(check);
  }

  // What the navigation controller gives a page it makes. Base: the SyncItem and OnValidate.
  virtual void ApplySetup(const TPageSetup& setup);
  // The wizard shows the page (newly made or again).
  virtual void Arrived() {}

  // Empties the controls and sets their starting values.
  void Clear();
  // Clear, then shows the object's settings (DoLoad; pages without an object show their own
  // source).
  void Load();
  // See the class comment. May throw what OnValidate throws.
  bool FieldsAreValid();
  // The page's lines of the wizard's summary.
  virtual QStringList Summarize() const { return {}; }

protected:
  virtual void ClearControls() {}
  virtual void InitControls() {}
  virtual void DoLoad() {}
  virtual void DoStore() {}
  virtual void ValidateFields(QList<TFieldError>& errors);
  // The object's messages, in the page's words and at its fields.
  virtual void AdjustItemErrors(QList<TFieldError>& errors);
  // Last look at the errors; false suppresses the box. Base: true.
  virtual bool FinalCheck(QList<TFieldError>& errors);
  // Base: any object.
  virtual bool AcceptsSyncItem(TCustomSync* item) const;

  IDialogService& Dialogs() const { return FDialogs; }
  bool HasOnValidate() const { return static_cast<bool>(FOnValidate); }
  // Replaces an error's text (and control) where the object reported `message`.
  static void Translate(QList<TFieldError>& errors, const QString& message, const QString& text,
                        QWidget* control);
  // Attaches the control to the errors that read `message`.
  static void Attach(QList<TFieldError>& errors, const QString& message, QWidget* control);

private:
  IDialogService& FDialogs;
  TCustomSync* FSyncItem = nullptr;
  bool FSettingsModified = false;
  std::function<void(QStringList& errors)> FOnValidate;
};

// "    %1: %2": an indented summary line.
QString SummaryLine(const QString& caption, const QString& value);
// "    %1": an indented summary line without value.
QString SummaryLine(const QString& caption);
// A caption without its accelerator ("&Next" -> "Next").
QString PlainCaption(QString caption);

}  // namespace qvpsync
