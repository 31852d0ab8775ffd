/*
 * Builds the operation's external item list on first use through the overridable factory and makes
 * this object its owner.
 */
#include "framework/SyncBaseParams.h"

#include "framework/BaseExternalItem.h"

namespace qvpsync {

TSyncBaseParams::TSyncBaseParams(TCustomSync* aParent) : TCustomSync(aParent) {}

TSyncBaseParams::~TSyncBaseParams() = default;

TExternalItemList& TSyncBaseParams::ExternalItems() {
  // The list is created only on the first call and reused after that, so an override of
  // CreateExternalItemList counts only before then.
  if (!FExternalItems) {
    FExternalItems = CreateExternalItemList();
    FExternalItems->SetOwner(this);
  }
  return *FExternalItems;
}

std::unique_ptr<TExternalItemList> TSyncBaseParams::CreateExternalItemList() {
  return std::make_unique<TExternalItemList>();
}

}  // namespace qvpsync
