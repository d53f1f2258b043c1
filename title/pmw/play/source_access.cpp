// Accessors through which the players read and set a source and the decoder information behind it.
#include "title/pmw/play/source_internal.h"

using namespace quarn::pmw;

namespace {

// The file's own volume and pans count only once its header is parsed and it carries them.
bool HasOwnLevels(uint8_t* base, const PmwSourceRecord& s) {
  // The test is signed, so an info_word of zero or with its top bit set counts as no levels. Ended
  // sources still qualify, which keeps the levels readable after the last sample; idle, header and
  // refused stages do not.
  return int32_t(Info(base, s.info).info_word) > 0 && (s.stage == kSourceDecoding || s.stage == kSourceEnded);
}

}  // namespace

// The expression is evaluated with `s` bound to the source in argument 1 and `base` in scope, so
// it can reach through s.info into the decoder information. The source address is used unchecked.
#define PMW_SOURCE_GETTER(Name, expr) \
  PPC_FUNC(Name) { \
    rex::Args a(ctx, base); \
    auto& s = Src(base, a.u32(1)); \
    rex::ReturnS(ctx, int32_t(expr)); \
  }

#define PMW_SOURCE_SETTER(Name, field) \
  PPC_FUNC(Name) { \
    rex::Args a(ctx, base); \
    Src(base, a.u32(1)).field = a.s32(2); \
  }

// A getter of the decoder information that the decoder routines have under another name.
#define PMW_SOURCE_FORWARD(Name, Getter) \
  PPC_FUNC(Name) { \
    rex::Args a(ctx, base); \
    rex::ReturnS(ctx, rex::Call(ctx, base, Getter, uint32_t(Src(base, a.u32(1)).info)).s32()); \
  }

// PmwSourceRestart resets every field that the setters below write, so a value has to be set after
// the restart. PmwSourceCommit then adds to the three positions.
PMW_SOURCE_GETTER(PmwSourceGetStage, s.stage)
PMW_SOURCE_GETTER(PmwSourceGetSamplesProduced, s.samples_produced)
PMW_SOURCE_SETTER(PmwSourceSetSamplePosition, sample_position)
PMW_SOURCE_SETTER(PmwSourceSetEndLimit, end_limit)
PMW_SOURCE_SETTER(PmwSourceSetEndPosition, end_position)
PMW_SOURCE_SETTER(PmwSourceSetInputBytePosition, input_byte_position)

PMW_SOURCE_FORWARD(PmwSourceGetKind, PmwDecoderGetKind)
PMW_SOURCE_FORWARD(PmwSourceGetSampleRate, PmwDecoderGetRate)
PMW_SOURCE_FORWARD(PmwSourceGetChannelCount, PmwDecoderGetChannels)
PMW_SOURCE_FORWARD(PmwSourceGetBlockSamples, PmwDecoderGetBlockSamples)
PMW_SOURCE_FORWARD(PmwSourceGetSampleCount, PmwDecoderGetSampleCount)
PMW_SOURCE_FORWARD(PmwSourceGetLoopEnd, PmwDecoderGetInfoWord)

PMW_SOURCE_GETTER(PmwSourceGetLoopCount, int16_t(uint16_t(Info(base, s.info).range_present)))
PMW_SOURCE_GETTER(PmwSourceGetLoopStart, Info(base, s.info).range[0])
PMW_SOURCE_GETTER(PmwSourceGetLoopEndByte, Info(base, s.info).range[3])
PMW_SOURCE_GETTER(PmwSourceGetVolumeBase,
                  HasOwnLevels(base, s) ? int32_t(int16_t(uint16_t(Info(base, s.info).own_volume))) : 0)

PPC_FUNC(PmwSourceSetQuantum) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  int32_t q = a.s32(2);
  // PmwSourceOutputSpace caps the room it reports by this amount, in samples.
  s.quantum = q;
  rex::Call(ctx, base, PmwPluginSetAmount, uint32_t(s.info), q);
}

PPC_FUNC(PmwSourceEndInput) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  // The OR keeps a kEndWhenEmpty that the header stage may have set. PmwSourceRestart clears both
  // bits, so this has to be called again for each file.
  s.input_end_check = s.input_end_check | kInputEnded;
  rex::Call(ctx, base, PmwPluginEnd, uint32_t(s.info));
}

PPC_FUNC(PmwSourceSetFlag) {
  rex::Args a(ctx, base);
  // Any non-zero value makes PmwSourceFeed consume the zero bytes after an own-format trailer.
  Src(base, a.u32(1)).padding_skip = a.u32(2);
}

PPC_FUNC(PmwSourceSetEndCallback) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  // PmwSourceFeed calls this once end_position reaches end_limit, and a zero function turns it
  // off. A restart keeps the callback but removes the limit.
  s.end_callback = a.u32(2);
  s.end_argument = a.u32(3);
}

PPC_FUNC(PmwSourceGetHeaderCopy) {
  rex::Args a(ctx, base);
  // This is an address inside the record, not a copy. Only a kPmwKindTagged header fills those
  // bytes.
  rex::Return(ctx, PMW_SRC_FIELD(a.u32(1), header_copy));
}

PPC_FUNC(PmwSourceSaveDecoderState) {
  rex::Args a(ctx, base);
  rex::Call(ctx, base, PmwDecoderSaveCodec, uint32_t(Src(base, a.u32(1)).info));
}

PPC_FUNC(PmwSourceRestoreDecoderState) {
  rex::Args a(ctx, base);
  rex::Call(ctx, base, PmwDecoderRestoreCodec, uint32_t(Src(base, a.u32(1)).info));
}

PPC_FUNC(PmwSourceGetSampleBits) {
  rex::Args a(ctx, base);
  const auto& d = Info(base, Src(base, a.u32(1)).info);
  uint16_t sub = d.sub_format;
  // 16 stands unless a case below applies: chunked data with sub format 2 gives 4, and tagged data
  // gives 4 for sub format 2 and 8 for 1.
  int32_t bits = 16;
  if (int16_t(d.kind) == kPmwKindChunked && sub == 2) bits = 4;
  if (int16_t(d.kind) == kPmwKindTagged) bits = sub == 2 ? 4 : sub == 1 ? 8 : 16;
  rex::ReturnS(ctx, bits);
}

PPC_FUNC(PmwSourceGetLoopStartByte) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  // A null source or one without decoder information gives 0 here.
  uint32_t info = src ? uint32_t(Src(base, src).info) : 0u;
  rex::ReturnS(ctx, info ? int32_t(Info(base, info).range[1]) : 0);
}

PPC_FUNC(PmwSourceGetPan) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  // The mask keeps the index within the two pans.
  uint32_t channel = a.u32(2) & 1;
  rex::ReturnS(ctx, HasOwnLevels(base, s) ? int32_t(int16_t(uint16_t(Info(base, s.info).own_pan[channel]))) : -128);
}
