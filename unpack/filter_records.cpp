// Filter records: definitions by number, invocations waiting for their blocks, and the
// parse of a record body.
#include "unpack/filter_records.h"
#include <string.h>
#include <new>
#include "core/error_state.h"

namespace {

// Window positions of blocks wrap at 22 bits.
constexpr uint32 kWindowMaskForRecords = 0x3FFFFF;
constexpr uint8 RECORD_NUMBER = 0x80;         // definition number present (0 resets)
constexpr uint8 RECORD_START_258 = 0x40;      // block start + 258
constexpr uint8 RECORD_LENGTH = 0x20;         // block length present
constexpr uint8 RECORD_REGISTERS = 0x10;      // register mask present
constexpr uint8 RECORD_GLOBAL_DATA = 0x08;    // global data present
constexpr uint32 kMaxProgramSize = 0x10000;   // exclusive
constexpr uint32 kMaxGlobalData = 0x10000;    // exclusive
constexpr uint32 kMaxSharedStatic = 0x2000;   // exclusive: larger static data is not passed

// Undoes the placement new of placeInvocation, freeing the global data, then the object's storage.
void freeOne(FilterInvocation* invocation) {
  if (!invocation) return;
  MemFree(invocation->globalData);
  invocation->~FilterInvocation();
  MemFree(invocation);
}

}  // namespace

void FilterState::reset() {
  // Also clears lastFilterIndex, so a record without a number then refers to definition 0.
  for (uint32 i = 0; i < slotCount; i++) freeOne(pending[i]);
  MemFree(pending);
  pending = nullptr;
  slotCount = slotCapacity = 0;
  pendingCount = codeBytes = pendingGlobalBytes = 0;
  for (uint32 i = 0; i < definitionCount; i++) {
    definitions[i]->~FilterDefinition();
    MemFree(definitions[i]);
  }
  MemFree(definitions);
  MemFree(lastBlockLengths);
  definitions = nullptr;
  lastBlockLengths = nullptr;
  definitionCount = definitionCapacity = 0;
  lastFilterIndex = 0;
}

bool FilterState::hasPending() const {
  for (uint32 i = 0; i < slotCount; i++)
    if (pending[i]) return true;
  return false;
}

void FilterState::freeInvocation(uint32 slot) {
  FilterInvocation* invocation = pending[slot];
  if (!invocation) return;
  // Only bytes beyond the fixed part are subtracted, matching what addFilter added to the count.
  if (invocation->globalSize > kGlobalFixedSize)
    pendingGlobalBytes -= invocation->globalSize - kGlobalFixedSize;
  pendingCount--;
  freeOne(invocation);
  pending[slot] = nullptr;
}

void FilterState::appendDefinition() {
  if (definitionCount == definitionCapacity) {
    size_t grown = GrownCapacity(definitionCapacity, size_t(definitionCount) + 1);
    definitions = static_cast<FilterDefinition**>(
        ResizeOrDie(definitions, grown * sizeof(FilterDefinition*)));
    lastBlockLengths = static_cast<uint32*>(ResizeOrDie(lastBlockLengths, grown * sizeof(uint32)));
    definitionCapacity = uint32(grown);
  }
  // Placement new into raw storage. reset pairs it with an explicit destructor and MemFree.
  definitions[definitionCount] = new (AllocOrDie(sizeof(FilterDefinition))) FilterDefinition();
  lastBlockLengths[definitionCount] = 0;
  definitionCount++;
}

// Occupied slots move to the front in their order; the invocation takes the first empty
// slot, and the list grows only when none is empty.
FilterInvocation* FilterState::placeInvocation() {
  // For example, slots [A, null, B] become [A, B, null], and the new invocation takes slot 2 while
  // slotCount stays 3. A full [A, B] grows to three slots instead.
  uint32 used = 0;
  for (uint32 i = 0; i < slotCount; i++)
    if (pending[i]) pending[used++] = pending[i];
  for (uint32 i = used; i < slotCount; i++) pending[i] = nullptr;
  if (used == slotCount) {
    if (slotCount == slotCapacity) {
      size_t grown = GrownCapacity(slotCapacity, size_t(slotCount) + 1);
      pending = static_cast<FilterInvocation**>(ResizeOrDie(pending, grown * sizeof(FilterInvocation*)));
      slotCapacity = uint32(grown);
    }
    slotCount++;
  }
  FilterInvocation* invocation = new (AllocOrDie(sizeof(FilterInvocation))) FilterInvocation();
  pending[used] = invocation;
  pendingCount++;
  return invocation;
}

void FilterState::dropLastInvocation(FilterInvocation* invocation) {
  for (uint32 i = 0; i < slotCount; i++) {
    if (pending[i] == invocation) {
      freeInvocation(i);
      return;
    }
  }
}

bool FilterState::addFilter(uint32 flags, uint32 length, uint32 decodePos, uint32 flushPos) {
  BitReader& r = body;
  body.setData(recordBytes, length < kRecordParseLimit ? length : kRecordParseLimit);

  uint32 number = lastFilterIndex;
  if (flags & RECORD_NUMBER) {
    number = readFilterNumber(r);
    // Number 0 forgets every definition, so the record then starts definition 0 afresh.
    if (number == 0) reset();
    else number--;
  }
  // A number equal to the count starts a new definition; anything above it is undefined.
  if (number > definitionCount) return fail(DataFault::UndefinedFilter);
  const bool isNew = number == definitionCount;
  if (pendingCount >= kMaxPendingFilters || (isNew && definitionCount >= kMaxFilterDefinitions))
    return fail(DataFault::FilterLimit);
  lastFilterIndex = number;
  if (isNew) appendDefinition();
  else definitions[number]->useCount++;
  FilterDefinition* definition = definitions[number];

  FilterInvocation* inv = placeInvocation();
  inv->definition = definition;
  inv->useCount = definition->useCount;
  uint32 start = readFilterNumber(r);
  if (flags & RECORD_START_258) start += 258;
  inv->blockStart = (decodePos + start) & kWindowMaskForRecords;
  inv->blockLength = (flags & RECORD_LENGTH) ? readFilterNumber(r) : lastBlockLengths[number];
  // The distance from decodePos forward to flushPos wraps around the window. For example, with
  // decodePos 0x3FFF00 and flushPos 0x3FFE00, that distance is 0x3FFF00, so only a start at least
  // that large sets skipOnce.
  inv->skipOnce = flushPos != decodePos && ((flushPos - decodePos) & kWindowMaskForRecords) <= start;
  // An invocation without its own length reuses this length next time.
  lastBlockLengths[number] = inv->blockLength;

  uint32* regs = inv->initRegisters;
  // Registers 3, 4 and 5 have defaults that the mask may override. Register 6 is set from the file
  // offset at run time.
  regs[3] = kGlobalArea;
  regs[4] = inv->blockLength;
  regs[5] = inv->useCount;
  if (flags & RECORD_REGISTERS) {
    uint32 mask = r.readBits(7);
    for (uint32 i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = readFilterNumber(r);
  }

  if (isNew) {
    uint32 size = readFilterNumber(r);
    const bool badSize = size == 0 || size >= kMaxProgramSize;
    if (badSize || codeBytes + size > kMaxFilterCodeBytes) {
      // The invocation has no program and no global data: it is dropped, and the
      // definition keeps an empty program (a lone ret) for any later record.
      dropLastInvocation(inv);
      // Preparing empty code gives a lone ret marked FilterCheckFailed. codeBytes is not charged.
      FilterMachine::prepare(nullptr, 0, definition->program);
      return fail(badSize ? DataFault::BadProgramSize : DataFault::FilterLimit);
    }
    codeBytes += size;
    uint8* code = static_cast<uint8*>(AllocOrDie(size));
    // A body shorter than size fills the rest of the code with zeros.
    body.readBytes(code, size);
    FilterMachine::prepare(code, size, definition->program);
    MemFree(code);
  }

  inv->globalSize = kGlobalFixedSize;
  inv->globalData = static_cast<uint8*>(AllocOrDie(kGlobalFixedSize));
  uint8* g = inv->globalData;
  memset(g, 0, kGlobalFixedSize);
  // The fixed part holds registers 0 to 6 at 4-byte steps, then the block length and the use count
  // at their offsets.
  for (uint32 i = 0; i < 7; i++) storeLe32(g + 4 * i, regs[i]);
  storeLe32(g + kGlobalBlockLength, inv->blockLength);
  storeLe32(g + kGlobalUseCount, inv->useCount);
  if (flags & RECORD_GLOBAL_DATA) {
    uint32 extra = readFilterNumber(r);
    // On these failures the invocation stays pending with only its fixed global data.
    if (extra >= kMaxGlobalData) return fail(DataFault::BadGlobalDataSize);
    if (pendingGlobalBytes + extra > kMaxPendingGlobalBytes) return fail(DataFault::FilterLimit);
    pendingGlobalBytes += extra;
    inv->globalData = g = static_cast<uint8*>(ResizeOrDie(g, kGlobalFixedSize + extra));
    inv->globalSize = kGlobalFixedSize + extra;
    body.readBytes(g + kGlobalFixedSize, extra);
  }
  return true;
}

void FilterState::runInvocation(FilterInvocation& inv, uint64 fileOffset, uint32* outputAddress,
                                uint32* outputSize) {
  *outputAddress = 0;
  *outputSize = 0;
  // An invocation with no global data is not run and gives an empty output.
  if (inv.globalSize == 0) return;
  inv.initRegisters[6] = uint32(fileOffset);
  // The file offset goes into the global area as 64 bits, low half first. Register 6 gets only the
  // low half.
  storeLe32(inv.globalData + kGlobalFileOffset, uint32(fileOffset));
  storeLe32(inv.globalData + kGlobalFileOffset + 4, uint32(fileOffset >> 32));
  FilterProgram& program = inv.definition->program;
  FilterRunInput input;
  memcpy(input.registers, inv.initRegisters, sizeof(input.registers));
  input.globalData = inv.globalData;
  input.globalSize = inv.globalSize;
  // Static data is passed only when it is nonempty and smaller than 0x2000 bytes.
  const bool shareStatic = program.staticSize > 0 && program.staticSize < kMaxSharedStatic;
  input.staticData = shareStatic ? program.staticData : nullptr;
  input.staticSize = shareStatic ? program.staticSize : 0;
  machine.execute(program, input, outputAddress, outputSize);
  // Only the first program fault is kept until it is cleared.
  if (programFault == DataFault::None) programFault = program.fault;
}
