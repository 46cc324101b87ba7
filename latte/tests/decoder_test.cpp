// The decoded view holds every field, those that no printer shows yet
// included: one program with a field of each kind set to a value of its own,
// its whole view written out field by field.
#include "latte/decoded.h"

#include "latte/encode.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>

namespace latte
{
namespace
{

using namespace latte::encode;

// Writes one source as selector, dot, channel number and then the flags that are set, in the fixed
// order rel, neg, abs. Selector 253 on channel 1 with neg and abs gives "253.1 neg abs", and a
// source that was left alone gives "0.0".
std::string sourceText(const DecodedSource& s)
{
    return fmt::format("{}.{}{}{}{}", s.sel, s.chan, s.rel ? " rel" : "", s.neg ? " neg" : "", s.abs ? " abs" : "");
}

// Walks the five lists of the view in a fixed order and writes each entry with its field names, so
// that one string comparison covers the whole view and a mismatch names the field. An empty list
// adds nothing. A new decoded field is covered by these tests only once it is printed here.
std::string viewText(const DecodedProgram& program)
{
    std::string text;
    for (const DecodedCf& cf : program.cf)
    {
        // The count is the raw COUNT field, one less than the number it stands for: the ALU clause
        // below covers four slots and shows 3.
        text += fmt::format("cf {} kind {} inst {} eop {} wqm {} barrier {} addr {} pop {} const {} cond {} count {}\n",
                            cf.slot, int(cf.kind), cf.inst, cf.endOfProgram, cf.wholeQuadMode, cf.barrier, cf.addr,
                            cf.popCount, cf.cfConst, cf.cond, cf.count);
        // The export fields are written for the other kinds of instruction too, where the expected
        // text has them at zero; a value that leaked in from another encoding would show.
        text += fmt::format("  export base {} type {} gpr {} rel {} index {} elem {} sel {} burst {}\n", cf.arrayBase,
                            cf.exportType, cf.rwGpr, cf.rwRel, cf.indexGpr, cf.elemSize, cf.exportSel, cf.burstCount);
        // The contents are a start index and a length in the list that belongs to the clause's
        // kind. The TEX and the VTX clause below both start at 0, since each has a list of its
        // own, and an ALU clause counts groups, not slots.
        text += fmt::format("  kcache bank {} mode {} addr {} alt {} contents {}+{}\n", cf.kcacheBank, cf.kcacheMode,
                            cf.kcacheAddr, cf.altConst, cf.first, cf.contentCount);
    }
    for (const DecodedAluGroup& group : program.groups)
    {
        // The literals are printed at their full width of four words whatever the group uses, so
        // the words past literalCount are checked to be 0 as well.
        text += fmt::format("group {} first {} size {} literals {} {}\n", group.number, group.first, group.size,
                            group.literalCount, group.literals);
    }
    for (const DecodedAlu& alu : program.alus)
    {
        // The opcode is a pointer that is followed without a test, so each decoded instruction
        // must have one. The three sources are written whether or not the opcode reads them: the
        // MOV below still shows its second source as "300.2 rel".
        text += fmt::format("alu {} {} unit {} srcs {} {} {} index {} pred {} last {} swizzle {} dst {}.{}{} clamp {} "
                            "uem {} up {} wm {} omod {}\n",
                            alu.opcode->name, alu.op3 ? "op3" : "op2", alu.unit, sourceText(alu.srcs[0]),
                            sourceText(alu.srcs[1]), sourceText(alu.srcs[2]), alu.indexMode, alu.predSel, alu.last,
                            alu.bankSwizzle, alu.dstGpr, alu.dstChan, alu.dstRel ? " rel" : "", alu.clamp,
                            alu.updateExecuteMask, alu.updatePred, alu.writeMask, alu.omod);
    }
    for (const DecodedTexFetch& tex : program.texFetches)
    {
        // The number comes from the same sequence as the group numbers, and inside tells whether
        // the fetch's words lie within the program. Selectors stay numbers here; turning them into
        // letters is left to the printers.
        text += fmt::format("tex {} inside {} inst {} bfm {} fwq {} resource {} src {}{} {} dst {}{} {} bias {} "
                            "normalised {} offset {} sampler {}\n",
                            tex.number, tex.inside, tex.inst, tex.bcFracMode, tex.fetchWholeQuad, tex.resourceId,
                            tex.srcGpr, tex.srcRel ? " rel" : "", tex.srcSel, tex.dstGpr, tex.dstRel ? " rel" : "",
                            tex.dstSel, tex.lodBias, tex.coordNormalised, tex.offset, tex.samplerId);
    }
    for (const DecodedVertexFetch& vtx : program.vertexFetches)
    {
        // Numbered on from the texture fetches. A fetch that lies outside the program still has an
        // entry, with inside false and the remaining fields zero, so the clause's content count
        // holds.
        text +=
            fmt::format("vtx {} inside {} inst {} type {} fwq {} buffer {} src {}{}.{} mega {} dst {}{} {} "
                        "const {} format {} num {} comp {} srf {} offset {} endian {} nostride {} megafetch {}\n",
                        vtx.number, vtx.inside, vtx.inst, vtx.fetchType, vtx.fetchWholeQuad, vtx.bufferId, vtx.srcGpr,
                        vtx.srcRel ? " rel" : "", vtx.srcSelX, vtx.megaFetchCount, vtx.dstGpr, vtx.dstRel ? " rel" : "",
                        vtx.dstSel, vtx.useConstFields, vtx.dataFormat, vtx.numFormatAll, vtx.formatCompAll,
                        vtx.srfModeAll, vtx.offset, vtx.endianSwap, vtx.constBufNoStride, vtx.megaFetch);
    }
    return text;
}

// Slots 0 to 3 hold the control flow, 4 to 7 the ALU clause, 8 and 9 the texture fetch, 10 and 11
// the vertex fetch. Fields of one instruction mostly get differing values, so that two fields read
// from each other's bits would change the text.
TEST(Decoder, EveryFieldOfEveryKind)
{
    const uint32_t literal = sel(Selector::Literal);
    ProgramWords program;
    // COUNT 3 covers slots 4 to 7: two instructions, one slot of literals and the MULADD. That
    // makes two groups, hence "contents 0+2" beside "count 3". The two kcache banks differ in
    // bank, mode and address, so a swap would show.
    program.at(0, AluCf{.inst = AluCfInst::PushBefore,
                        .addr = 4,
                        .count = 3,
                        .barrier = true,
                        .kcacheBank = {3, 5},
                        .kcacheMode = {1, 2},
                        .kcacheAddr = {7, 200},
                        .altConst = true});
    // COUNT 0 still means one fetch, which is why the expected contents are "0+1".
    program.at(1, Cf{.inst = CfInst::Tex, .addr = 8, .popCount = 2, .cfConst = 9, .cond = 1, .count = 0});
    // The second vertex fetch lies past the program's end.
    program.at(2, Cf{.inst = CfInst::Vtx, .addr = 10, .count = 1, .wholeQuadMode = true});
    // The selectors run backwards, since an order of 0, 1, 2, 3 could not tell a reversed reading
    // from a correct one.
    program.at(3, Export{.inst = ExportInst::ExpDone,
                         .type = ExportType::Position,
                         .arrayBase = 61,
                         .rwGpr = 5,
                         .indexGpr = 6,
                         .elemSize = 3,
                         .sel = {3, 2, 1, 0},
                         .burstCount = 2,
                         .endOfProgram = true});
    // Group 0: a MOV of literal y on x and a NOP; group 1: one MULADD.
    program.at(4, {Alu{.op = Op2Inst::Mov,
                       .dstGpr = 1,
                       .src0 = {.sel = literal, .chan = 1, .neg = true, .abs = true},
                       .src1 = {.sel = 300, .chan = 2, .rel = true},
                       .indexMode = 4,
                       .predSel = 2,
                       .omod = 3,
                       .bankSwizzle = 5,
                       .clamp = true,
                       .updateExecuteMask = true,
                       .updatePred = true},
                   Alu{.op = Op2Inst::Nop, .dstChan = 1, .last = true, .writeMask = false}});
    // Literals follow the last instruction of their group, here slot 5, and come in pairs: only
    // channel y is read, yet the group reports two literals and takes the whole slot.
    program.literals(6, 0x11111111, 0x22222222);
    // Source 1 is left at its default, and the negated source 2 must land in the third place,
    // which shows that the three-source form is decoded by its own layout.
    program.at(7, Alu{.op = Op3Inst::Muladd,
                      .dstGpr = 3,
                      .dstChan = 2,
                      .src0 = {.sel = sel(Selector::PreviousVector), .chan = 3},
                      .src2 = {.sel = 130, .chan = 1, .neg = true},
                      .last = true,
                      .dstRel = true});
    // Offset 31 and bias 0x7F have to come back as 31 and 127, for the view holds the raw fields
    // without a sign. The coordinate types alternate, so a reversed order would be seen.
    program.fetch(8, Fetch{.inst = TexInst::SampleL,
                           .dstGpr = 2,
                           .dstSel = {3, 2, 7, 4},
                           .srcGpr = 6,
                           .srcSel = {1, 0, 5, 3},
                           .resourceId = 17,
                           .samplerId = 4,
                           .offset = {1, 31, 16},
                           .lodBias = 0x7F,
                           .coordType = {1, 0, 1, 0},
                           .dstRel = true,
                           .bcFracMode = true,
                           .fetchWholeQuad = true});
    // The offset fills its 16 bits and must read 65535. Here the source is relative and the
    // destination is not, the reverse of the texture fetch above, so mixing up the two flags would
    // show.
    program.fetch(10, VtxFetch{.inst = TexInst::VtxSemantic,
                               .bufferId = 160,
                               .srcGpr = 1,
                               .srcSelX = 2,
                               .dstGpr = 9,
                               .dstSel = {0, 1, 7, 5},
                               .dataFormat = 46,
                               .offset = 0xFFFF,
                               .megaFetchCount = 3,
                               .srcRel = true,
                               .useConstFields = true,
                               .fetchType = 2,
                               .fetchWholeQuad = true,
                               .numFormatAll = 2,
                               .formatCompAll = true,
                               .srfModeAll = true,
                               .endianSwap = 1,
                               .constBufNoStride = true,
                               .megaFetch = true});
    const std::vector<uint8_t> bytes = program.bytes();
    DecodedProgram decoded;
    // Decoding into a used view leaves nothing of the last program.
    decodeProgram(bytes.data(), bytes.size(), decoded);
    decodeProgram(bytes.data(), bytes.size(), decoded);
    // The numbering runs through all kinds: groups 0 and 1, texture fetch 2, vertex fetches 3 and
    // 4. Fetch 4 would start at slot 12, just past the last one, and so reads "inside false" with
    // zeros.
    EXPECT_EQ(viewText(decoded),
              "cf 0 kind 2 inst 9 eop false wqm false barrier true addr 4 pop 0 const 0 cond 0 count 3\n"
              "  export base 0 type 0 gpr 0 rel false index 0 elem 0 sel [0, 0, 0, 0] burst 0\n"
              "  kcache bank [3, 5] mode [1, 2] addr [7, 200] alt true contents 0+2\n"
              "cf 1 kind 0 inst 1 eop false wqm false barrier false addr 8 pop 2 const 9 cond 1 count 0\n"
              "  export base 0 type 0 gpr 0 rel false index 0 elem 0 sel [0, 0, 0, 0] burst 0\n"
              "  kcache bank [0, 0] mode [0, 0] addr [0, 0] alt false contents 0+1\n"
              "cf 2 kind 0 inst 2 eop false wqm true barrier false addr 10 pop 0 const 0 cond 0 count 1\n"
              "  export base 0 type 0 gpr 0 rel false index 0 elem 0 sel [0, 0, 0, 0] burst 0\n"
              "  kcache bank [0, 0] mode [0, 0] addr [0, 0] alt false contents 0+2\n"
              "cf 3 kind 1 inst 40 eop true wqm false barrier false addr 0 pop 0 const 0 cond 0 count 0\n"
              "  export base 61 type 1 gpr 5 rel false index 6 elem 3 sel [3, 2, 1, 0] burst 2\n"
              "  kcache bank [0, 0] mode [0, 0] addr [0, 0] alt false contents 0+0\n"
              "group 0 first 0 size 2 literals 2 [286331153, 572662306, 0, 0]\n"
              "group 1 first 2 size 1 literals 0 [0, 0, 0, 0]\n"
              "alu MOV op2 unit 0 srcs 253.1 neg abs 300.2 rel 0.0 index 4 pred 2 last false swizzle 5 dst 1.0 "
              "clamp true uem true up true wm true omod 3\n"
              "alu NOP op2 unit 1 srcs 0.0 0.0 0.0 index 0 pred 0 last true swizzle 0 dst 0.1 clamp false "
              "uem false up false wm false omod 0\n"
              "alu MULADD op3 unit 2 srcs 254.3 0.0 130.1 neg index 0 pred 0 last true swizzle 0 dst 3.2 rel "
              "clamp false uem false up false wm true omod 0\n"
              "tex 2 inside true inst 17 bfm true fwq true resource 17 src 6 [1, 0, 5, 3] dst 2 rel [3, 2, 7, 4] "
              "bias 127 normalised [true, false, true, false] offset [1, 31, 16] sampler 4\n"
              "vtx 3 inside true inst 1 type 2 fwq true buffer 160 src 1 rel.2 mega 3 dst 9 [0, 1, 7, 5] const true "
              "format 46 num 2 comp true srf true offset 65535 endian 1 nostride true megafetch true\n"
              "vtx 4 inside false inst 0 type 0 fwq false buffer 0 src 0.0 mega 0 dst 0 [0, 0, 0, 0] const false "
              "format 0 num 0 comp false srf false offset 0 endian 0 nostride false megafetch false\n");
}

TEST(Decoder, AnEmptyProgramHasNoInstructions)
{
    DecodedProgram decoded;
    // A null pointer is allowed together with size 0. The empty text proves that all five lists
    // are empty, as any entry would have written a line.
    decodeProgram(nullptr, 0, decoded);
    EXPECT_EQ(viewText(decoded), "");
}

} // namespace
} // namespace latte
