// Copies of a PPM model: the encoder codes a stretch on trial and goes back to the copy
// when another coding wins. Only the encoder links this file.
#include <string.h>
#include "codec/ppm_model.h"

bool PpmHeap::copyFrom(const PpmHeap& other) {
  if (!other.holdsMemory()) {
    release();
    return true;
  }
  if (!start(other.heapSize / (1u << 20))) return false;
  ZOP_ASSERT(heapSize == other.heapSize && heapEnd == other.heapEnd);
  heapStart = other.heapStart;
  textPos = other.textPos;
  unitsStart = other.unitsStart;
  lowUnit = other.lowUnit;
  highUnit = other.highUnit;
  fakeUnitsStart = other.fakeUnitsStart;
  memcpy(freeLists_, other.freeLists_, sizeof(freeLists_));
  glueCountdown_ = other.glueCountdown_;
  // In use: the null unit and the text below textPos, the units from unitsStart to lowUnit,
  // and from highUnit to the block's end with the zeros behind it.
  memcpy(base_, other.base_, textPos);
  memcpy(base_ + unitsStart, other.base_ + unitsStart, lowUnit - unitsStart);
  memcpy(base_ + highUnit, other.base_ + highUnit, heapEnd + kPpmUnitSize - highUnit);
  return true;
}

bool PpmModel::copyFrom(const PpmModel& other) {
  if (!heap.copyFrom(other.heap)) return false;
  memcpy(seeTable, other.seeTable, sizeof(seeTable));
  seeFallback = other.seeFallback;
  currentContext = other.currentContext;
  deepestContext = other.deepestContext;
  lastState = other.lastState
                  ? heap.at<PpmState>(uint32(reinterpret_cast<const uint8*>(other.lastState) -
                                             other.heap.base()))
                  : nullptr;
  maskedCount = other.maskedCount;
  escapeInit = other.escapeInit;
  orderDrop = other.orderDrop;
  orderLimit = other.orderLimit;
  runCount = other.runCount;
  runStart = other.runStart;
  memcpy(symbolMask, other.symbolMask, sizeof(symbolMask));
  maskStamp = other.maskStamp;
  lastWasHit = other.lastWasHit;
  highSymbolFlag = other.highSymbolFlag;
  memcpy(countToSeeRow, other.countToSeeRow, sizeof(countToSeeRow));
  memcpy(countToBinColumn, other.countToBinColumn, sizeof(countToBinColumn));
  memcpy(highBitTable, other.highBitTable, sizeof(highBitTable));
  memcpy(binaryWeights, other.binaryWeights, sizeof(binaryWeights));
  restartCount = other.restartCount;
  return true;
}
