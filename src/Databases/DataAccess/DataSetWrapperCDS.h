#pragma once

#include <vector>

#include "Databases/DataAccess/DataSetWrapper.h"

namespace qvpsync {

// A wrapper over an in-memory dataset: fields are defined with AddFieldDef, rows are added and
// changed with Insert/Edit/Post/Cancel/Delete. ExecSQL runs nothing and reports 0 rows. The
// system itself runs no statements through it.
class TDataSetWrapperCDS : public TDataSetWrapper {
public:
  TDataSetWrapperCDS();
  ~TDataSetWrapperCDS() override;

  // Requires: not active.
  void AddFieldDef(const QString& name, TFieldType type);
  int RecordCount() const { return static_cast<int>(FRows.size()); }
  // Sets a field of the row being inserted or edited.
  void SetFieldValue(const QString& name, const QVariant& value);

  void Insert() override;
  void Edit() override;
  void Post() override;
  void Cancel() override;
  void Delete() override;

protected:
  void SetDataSetPropsToParams(TDSWParams& params) override;
  std::unique_ptr<TDSWParams> CreateParams() override;
  std::int64_t DoExecSQL() override;
  void UpdateDataSetSQL(const QString& text) override;
  void DoClose() override;
  bool IsFirstAllowed() const override { return true; }
  void DoOpen() override;
  void DoFirst() override { FRecNo = 0; }
  void DoNext() override;
  bool GetEof() const override;
  bool GetActive() const override { return FActive; }
  TDataSetState GetState() const override;
  int GetFieldCount() const override { return static_cast<int>(FFields.size()); }
  TDSWField& GetField(int index) const override;
  int FindFieldIndex(const QString& name) const override;

private:
  friend class TDSWFieldCDS;
  const QVariant& CurrentValue(int column) const;
  void CheckActive() const;

  QString FSqlText;
  std::vector<std::unique_ptr<TDSWField>> FFields;
  std::vector<std::vector<QVariant>> FRows;
  std::vector<QVariant> FBuffer;
  TDataSetState FState = TDataSetState::dsInactive;
  int FRecNo = 0;
  bool FActive = false;
};

}  // namespace qvpsync
