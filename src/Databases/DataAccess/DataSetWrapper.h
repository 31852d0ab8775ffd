#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Databases/DataAccess/FieldTypes.h"
#include "Databases/ScaledDecimal.h"

class QIODevice;

namespace qvpsync {

class TDataSetWrapper;
class TDSWParams;

// Trace callback of a wrapper: (sender, one line of text).
using TDataSetWrapperCallbackEvent =
    std::function<void(TDataSetWrapper* sender, const QString& text)>;

// The text of a failed open or execute as people should see it: the access layer's leading
// bracketed origin tags ("[tag][tag] ...") are removed, so that it starts with the server's own
// words.
QString CleanDataSetErrorMessage(const QString& message);

// One named parameter of a statement. Values travel as QVariant (null: QVariant()).
// DataType is ftUnknown until a typed setter or SetDataType gives one.
class TDSWParam {
public:
  TDSWParam(TDSWParams* list, QString name) : FList(list), FName(std::move(name)) {}
  TDSWParam(const TDSWParam&) = delete;
  TDSWParam& operator=(const TDSWParam&) = delete;
  virtual ~TDSWParam() = default;

  int Index() const;
  const QString& Name() const { return FName; }
  void SetName(const QString& name) { FName = name; }

  const QVariant& Value() const { return FValue; }
  // Stores the value; the data type follows the value's type when none is set yet.
  virtual void SetValue(const QVariant& value);
  bool IsNull() const;
  // Sets the value to null; the data type stays.
  void Clear() { FValue = QVariant(); }
  bool Bound() const { return FBound; }
  void SetBound(bool value) { FBound = value; }

  TFieldType DataType() const { return FDataType; }
  // Same type again: nothing. A changed type that is already set raises Exception
  // "Parameter DataType conversion not allowed.  ParamName="%1"  Current DataType="%2"  New
  // DataType="%3"". An unset type may be set.
  void SetDataType(TFieldType type);

  // Readers. A null value reads as "", 0, 0.0 or an invalid date-time. AsString raises
  // EConvertError for a value that has no text form.
  QString AsString() const;
  QString AsWideString() const { return AsString(); }
  QString AsMemo() const { return AsString(); }
  int AsInteger() const;
  double AsFloat() const;
  QDateTime AsDateTime() const;
  QDateTime AsSQLTimeStamp() const { return AsDateTime(); }
  TScaledDecimal AsFMTBcd() const;

  // Typed setters: store the value and the data type.
  virtual void SetAsString(const QString& value);
  virtual void SetAsWideString(const QString& value);
  // Stored as text that passes through WIN1252 (characters it lacks become '?').
  void SetAsMemo(const QString& value);
  void SetAsInteger(int value);
  void SetAsFloat(double value);
  void SetAsDateTime(const QDateTime& value);
  void SetAsSQLTimeStamp(const QDateTime& value);
  void SetAsFMTBcd(const TScaledDecimal& value);
  // Reads the whole device into the value; blobType: ftBlob, ftMemo, ftGraphic, ...
  void LoadFromStream(QIODevice& stream, TFieldType blobType);
  void LoadFromBytes(const QByteArray& bytes, TFieldType blobType);

  // Copies value, data type and Bound of another parameter.
  void Assign(const TDSWParam& source);
  // The value of a field with the field's data type.
  void AssignFieldValue(TFieldType fieldType, const QVariant& value);

protected:
  TDSWParams* List() const { return FList; }
  void StoreTyped(const QVariant& value, TFieldType type) {
    FValue = value;
    FDataType = type;
    FBound = true;
  }

private:
  TDSWParams* FList;
  QString FName;
  QVariant FValue;
  TFieldType FDataType = TFieldType::ftUnknown;
  bool FBound = false;
};

// The parameters of a wrapper's current statement, one per distinct name in order of first
// occurrence. Items are made on first use; Count() follows the statement after every SQL change.
class TDSWParams {
public:
  TDSWParams() = default;
  TDSWParams(const TDSWParams&) = delete;
  TDSWParams& operator=(const TDSWParams&) = delete;
  virtual ~TDSWParams() = default;

  int Count() const;
  // Raises Exception "List Index Out Of Bounds" when index >= Count().
  TDSWParam& Items(int index) const;
  TDSWParam& operator[](int index) const { return Items(index); }
  // Case-insensitive; nullptr when absent.
  TDSWParam* FindParam(const QString& name) const;
  // Raises Exception "Item missing" when absent.
  TDSWParam& ParamByName(const QString& name) const;
  int IndexOf(const TDSWParam* param) const;

  // The statement's parameter names (upper-cased, distinct, in order). Items whose name stays
  // keep their value.
  void SetNames(const QStringList& names);
  const QStringList& Names() const { return FNames; }

protected:
  virtual std::unique_ptr<TDSWParam> MakeParam(const QString& name);

private:
  void Sync() const;

  QStringList FNames;
  mutable std::vector<std::unique_ptr<TDSWParam>> FItems;
};

// One column of the current row of an open wrapper.
class TDSWField {
public:
  TDSWField() = default;
  TDSWField(const TDSWField&) = delete;
  TDSWField& operator=(const TDSWField&) = delete;
  virtual ~TDSWField() = default;

  virtual QString FieldName() const = 0;
  virtual TFieldType DataType() const = 0;
  // Readers of the current row. A null value reads as "", 0, an invalid date-time, empty bytes.
  virtual bool IsNull() const = 0;
  virtual QString AsString() const = 0;
  virtual int AsInteger() const = 0;
  virtual std::int64_t AsLargeInt() const = 0;
  virtual double AsFloat() const = 0;
  virtual QDateTime AsDateTime() const = 0;
  // The stored clock value as a QDateTime in UTC (date() and time() as stored), without the local
  // zone's work. Base: AsDateTime carried over.
  virtual QDateTime AsClockDateTime() const;
  virtual QByteArray AsBytes() const = 0;
  virtual TScaledDecimal AsFMTBcd() const = 0;
  virtual QVariant Value() const = 0;
  // Blob fields read as text.
  QString AsMemo() const { return AsString(); }
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// One SQL statement with named parameters (":NAME"): set SQL, set parameters, Open and read, or
// ExecSQL. Adds to the plain query a trace of every statement with its parameters and timing
// (OnAction), the process-wide read-only guard, and cleaned error messages.
// Thread: one at a time; the read-only guard and the counters are process-wide.
class TDataSetWrapper {
public:
  // The statement text as lines. Every change reaches the dataset at once.
  class TSQLLines {
  public:
    explicit TSQLLines(TDataSetWrapper& owner) : FOwner(owner) {}
    void Clear();
    void Add(const QString& line);
    void AddStrings(const QStringList& lines);
    void SetText(const QString& text);
    void Assign(const QStringList& lines);
    const QStringList& Lines() const { return FLines; }
    int Count() const { return static_cast<int>(FLines.size()); }
    QString Text() const { return FLines.join(u'\n'); }
    bool IsEmpty() const { return FLines.isEmpty(); }

  private:
    TDataSetWrapper& FOwner;
    QStringList FLines;
  };

  TDataSetWrapper();
  TDataSetWrapper(const TDataSetWrapper&) = delete;
  TDataSetWrapper& operator=(const TDataSetWrapper&) = delete;
  virtual ~TDataSetWrapper();

  TSQLLines& SQL();
  // Shorthand: replaces the whole text.
  void SetSQL(const QStringList& lines) { SQL().Assign(lines); }
  TDSWParams& Params();
  TDSWParam& ParamByName(const QString& name) { return Params().ParamByName(name); }

  // Runs the query; the first row (if any) is current. Throws the database's errors (cleaned)
  // after the trace line.
  void Open();
  void Close();
  bool Active() const { return GetActive(); }
  // Raises EDeveloperException "First is not allowed." unless IsFirstAllowed.
  void First();
  void Next();
  bool Eof() const { return GetEof(); }
  // Runs a statement that is not a query and returns the rows it changed. Raises
  // EDeveloperException "ExecSQL cannot be called in readonly mode.  SQL: <text>" while the
  // read-only guard is on.
  std::int64_t ExecSQL();

  virtual void Insert();
  virtual void Edit();
  virtual void Post();
  virtual void Cancel();
  virtual void Delete();
  TDataSetState State() const { return GetState(); }

  // Raises Exception "Field '<name>' not found" when absent.
  TDSWField& FieldByName(const QString& name) const;
  TDSWField* FindField(const QString& name) const;
  int FieldCount() const { return GetFieldCount(); }
  TDSWField& Fields(int index) const { return GetField(index); }

  const TDataSetWrapperCallbackEvent& OnAction() const { return FOnAction; }
  void SetOnAction(TDataSetWrapperCallbackEvent callback) { FOnAction = std::move(callback); }

  // "SQL: ... . Params: ...." as the trace shows a statement.
  QString DescribeStatement();

  // --- process-wide state
  // Statistics of traced statements (only counted while OnAction is set).
  static void ResetCounters();
  static std::int64_t StatementsRun();
  static std::int64_t StatementsSucceeded();
  static std::int64_t TotalTimeMs();
  // "%1 SQL statements run (%2 successfully.)  Execution Time: %3".
  static QString StatisticsText();
  // "1 Hours 2 Minutes 3 Seconds 4 ms" without the parts that are zero ("0 ms" for 0).
  static QString FormatElapsed(std::int64_t milliseconds);
  // The read-only guard: while on, ExecSQL fails; Open still works.
  static bool ReadOnlyMode();
  static void SetReadOnlyMode(bool on);

  virtual bool MemoHasNullTerm() const { return false; }
  // Whether ExecSQL learns how many rows the statement changed. A statement whose count nobody
  // reads (an insert, a savepoint) can say no where asking costs a round trip to the server;
  // ExecSQL then returns -1. Datasets that count for free ignore it.
  virtual void SetRowsAffectedWanted(bool value) { (void)value; }

protected:
  virtual void SetDataSetPropsToParams(TDSWParams& params) = 0;
  virtual std::unique_ptr<TDSWParams> CreateParams() = 0;
  virtual std::int64_t DoExecSQL() = 0;
  virtual void UpdateDataSetSQL(const QString& text) = 0;
  virtual void DoClose() = 0;
  // Called with the exception of a failed open or execute; may rethrow a cleaned copy.
  virtual void HandleDataSetError(const std::exception& error);
  virtual bool IsFirstAllowed() const = 0;

  virtual void DoOpen() = 0;
  virtual void DoFirst() = 0;
  virtual void DoNext() = 0;
  virtual bool GetEof() const = 0;
  virtual bool GetActive() const = 0;
  virtual TDataSetState GetState() const;
  virtual int GetFieldCount() const = 0;
  virtual TDSWField& GetField(int index) const = 0;
  virtual int FindFieldIndex(const QString& name) const = 0;

  // The parameter list when it was made already (no creation).
  TDSWParams* ExistingParams() const { return FParams.get(); }
  // Raises EDeveloperException when the read-only guard is on (first step of DoExecSQL).
  void CheckNotReadOnly();

private:
  void SqlChanged();
  void Trace(const QString& text) {
    if (FOnAction)
      FOnAction(this, text);
  }

  std::unique_ptr<TSQLLines> FSQL;
  std::unique_ptr<TDSWParams> FParams;
  TDataSetWrapperCallbackEvent FOnAction;
};

// Switches the read-only guard on for a scope and back off at its end.
class TDataSetReadOnlyScope {
public:
  TDataSetReadOnlyScope() { TDataSetWrapper::SetReadOnlyMode(true); }
  ~TDataSetReadOnlyScope() { TDataSetWrapper::SetReadOnlyMode(false); }
  TDataSetReadOnlyScope(const TDataSetReadOnlyScope&) = delete;
  TDataSetReadOnlyScope& operator=(const TDataSetReadOnlyScope&) = delete;
};

}  // namespace qvpsync
