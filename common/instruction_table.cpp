// The rows and aliases of the instruction table, one line each, in id order.
#include "common/instruction_table.h"

#include "common/field_accessors.h"
#include "common/table_check.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace cpuprobe
{

namespace
{

// The short form in which a row states a condition: this field holds this constant. It has no
// place for a second field, so a row cannot ask for two fields to be equal; only an alias can,
// through the full InstructionOpcode.
struct FieldValue
{
    InstructionField field;
    uint32_t value;
};

// Appends one row, copying the lists into it because the arrays behind initializer lists end with
// the call. The last three lists share one type, so the compiler does not notice if they are
// swapped. Here read comes before write, while decodeWord prints what is written first.
void addRow(InstructionTable& table, InstructionID id, std::string_view enumeratorName, std::string_view fullname,
            std::initializer_list<FieldValue> opcodes, std::initializer_list<InstructionField> read,
            std::initializer_list<InstructionField> write, std::initializer_list<InstructionField> flags)
{
    InstructionInfo row;
    row.id = id;
    // and_, or_ and xor_ print without the underscore that keeps them apart from keywords.
    if (enumeratorName.ends_with('_'))
    {
        // This shortens only the view, so the id is untouched: and_ is stored under the name
        // "and". Just a trailing underscore counts, so dcbz_l and psq_l keep theirs.
        enumeratorName.remove_suffix(1);
    }
    row.name = enumeratorName;
    row.fullname = fullname;
    for (const FieldValue& condition : opcodes)
    {
        // The invalid in the middle marks a comparison with a constant, the form that
        // findConditionFault then checks against the field's width.
        row.opcodes.push_back({condition.field, InstructionField::invalid, condition.value});
    }
    row.read = read;
    row.write = write;
    row.flags = flags;
    table.rows.push_back(std::move(row));
}

// Takes whole conditions of field, other field and value. When the other field is a real one, the
// two fields must be equal and the value stays 0; when it is invalid, the field is compared with
// the value.
void addAlias(InstructionTable& table, std::string_view name, InstructionID id,
              std::initializer_list<InstructionOpcode> opcodes)
{
    table.aliases.push_back({std::string{name}, id, opcodes});
}

// Makes the enumerator and the printed name from one word, so that they cannot drift apart. The
// variadic part is needed because braces do not shield commas from the preprocessor, which would
// otherwise split the lists into separate arguments. It expects a local variable called table.
#define ROW(id, ...) addRow(table, InstructionID::id, #id, __VA_ARGS__)

// Builds the whole table in one pass. Rows must stand in the order of InstructionID, since
// findTableFault compares each row's id with its position, and a table that fails there leaves
// decodeTree empty. A new row therefore needs its enumerator at the same place, and the asserted
// instruction count has to follow.
InstructionTable makeInstructionTable()
{
    using enum InstructionField;
    InstructionTable table;
    // One allocation holds all the rows, so none is moved while the table fills.
    table.rows.reserve(instructionCount);

    // Columns: id, full name, opcode conditions {field, value} in order, read, write, flags.
    // Conditions on the underscore fields pin reserved bits; kc (opcode 1) is the
    // console system's kernel call, not a PowerPC instruction.
    // clang-format off
    // Integer arithmetic
    ROW(add,    "Add",                                 {{opcd, 31}, {xo2, 266}},              {rA, rB},        {rD},        {oe, rc});
    // xo2 leaves out bit 21, the oe bit, so one row covers the forms with and without it. The base
    // word is 0x7C000014, from 31 << 26 and 10 << 1; with oe set it is 0x7C000414 and still
    // reaches this row, as "addco".
    ROW(addc,   "Add with Carry",                      {{opcd, 31}, {xo2, 10}},               {rA, rB},        {rD, xerCA}, {oe, rc});
    // The carry is an input that the word itself does not name, so it appears as the pseudo-field
    // xerCA. Tools that go through the read list see the dependence, while decodeWord leaves it
    // out of the operands.
    ROW(adde,   "Add Extended",                        {{opcd, 31}, {xo2, 138}},              {rA, rB, xerCA}, {rD},        {oe, rc});
    // The opcode alone identifies the instruction, as the other 26 bits are all operands. The list
    // says only which fields are read: in the architecture an rA of 0 means the value zero here,
    // not the contents of r0.
    ROW(addi,   "Add Immediate",                       {{opcd, 14}},                          {rA, simm},      {rD},        {});
    ROW(addic,  "Add Immediate with Carry",            {{opcd, 12}},                          {rA, simm},      {rD, xerCA}, {});
    // This opcode always records and has no rc bit to choose it. The two pseudo-fields stand where
    // other rows have rc; having no bits, they add no "." and the name prints as "addicx".
    ROW(addicx, "Add Immediate with Carry and Record", {{opcd, 13}},                          {rA, simm},      {rD, xerCA}, {recordFlagA, recordFlagB});
    ROW(addis,  "Add Immediate Shifted",               {{opcd, 15}},                          {rA, simm},      {rD},        {});
    // There is no rB here, so its place, bits 16 to 20, is pinned to zero. A word with opcode 31,
    // xo2 234 and anything else in those bits finds no row, rather than being shown as an addme
    // with stray bits.
    ROW(addme,  "Add to Minus One Extended",           {{opcd, 31}, {xo2, 234}, {_16_20, 0}}, {rA, xerCA},     {rD},        {oe, rc});
    ROW(addze,  "Add to Zero Extended",                {{opcd, 31}, {xo2, 202}, {_16_20, 0}}, {rA, xerCA},     {rD},        {oe, rc});
    ROW(divw,   "Divide Word",                         {{opcd, 31}, {xo2, 491}},              {rA, rB},        {rD},        {oe, rc});
    ROW(divwu,  "Divide Word Unsigned",                {{opcd, 31}, {xo2, 459}},              {rA, rB},        {rD},        {oe, rc});
    // The high-word multiplies have no overflow form. Their flags leave out oe, and the bit where
    // it would sit is pinned to zero, so a word with that bit set does not match.
    ROW(mulhw,  "Multiply High Word",                  {{opcd, 31}, {xo2, 75}, {_21, 0}},     {rA, rB},        {rD},        {rc});
    ROW(mulhwu, "Multiply High Word Unsigned",         {{opcd, 31}, {xo2, 11}, {_21, 0}},     {rA, rB},        {rD},        {rc});
    ROW(mulli,  "Multiply Low Immediate",              {{opcd, 7}},                           {rA, simm},      {rD},        {});
    ROW(mullw,  "Multiply Low Word",                   {{opcd, 31}, {xo2, 235}},              {rA, rB},        {rD},        {oe, rc});
    ROW(neg,    "Negate",                              {{opcd, 31}, {xo2, 104}, {_16_20, 0}}, {rA},            {rD},        {oe, rc});
    ROW(subf,   "Subtract From",                       {{opcd, 31}, {xo2, 40}},               {rA, rB},        {rD},        {oe, rc});
    ROW(subfc,  "Subtract From with Carry",            {{opcd, 31}, {xo2, 8}},                {rA, rB},        {rD},        {oe, rc});
    ROW(subfe,  "Subtract From Extended",              {{opcd, 31}, {xo2, 136}},              {rA, rB, xerCA}, {rD},        {oe, rc});
    ROW(subfic, "Subtract From Immediate with Carry",  {{opcd, 8}},                           {rA, simm},      {rD, xerCA}, {});
    ROW(subfme, "Subtract From Minus One Extended",    {{opcd, 31}, {xo2, 232}, {_16_20, 0}}, {rA, xerCA},     {rD},        {oe, rc});
    ROW(subfze, "Subtract From Zero Extended",         {{opcd, 31}, {xo2, 200}, {_16_20, 0}}, {rA, xerCA},     {rD},        {oe, rc});
    // Integer compare
    ROW(cmp,   "Compare",                   {{opcd, 31}, {xo1, 0}, {_9, 0}, {_31, 0}},  {rA, rB, xerSO},   {crfD}, {l});
    // The comparison copies XER's SO bit into the CR field, hence xerSO among the inputs. The
    // field l is an ordinary operand and has nothing to do with the "l" suffix, which comes from
    // lk. For example, 0x2F83FFFF prints as "cmpi crfD=cr7 rA=r3 simm=-1 l=0".
    ROW(cmpi,  "Compare Immediate",         {{opcd, 11}, {_9, 0}},                      {rA, simm, xerSO}, {crfD}, {l});
    ROW(cmpl,  "Compare Logical",           {{opcd, 31}, {xo1, 32}, {_9, 0}, {_31, 0}}, {rA, rB, xerSO},   {crfD}, {l});
    // The immediate is uimm here and simm in cmpi, which decides how it prints: the bits 0xFFFF
    // come out as 0xffff in this row and as -1 in that one.
    ROW(cmpli, "Compare Logical Immediate", {{opcd, 10}, {_9, 0}},                      {rA, uimm, xerSO}, {crfD}, {l});
    // Integer logical
    ROW(and_,   "AND",                       {{opcd, 31}, {xo1, 28}},               {rS, rB},   {rA}, {rc});
    // The logical rows run the other way from the arithmetic ones: the source rS sits in the bits
    // that rD has there, and the result goes to rA. They have no oe option, so the opcode
    // condition uses xo1, which is one bit wider than xo2 and takes in bit 21.
    ROW(andc,   "AND with Complement",       {{opcd, 31}, {xo1, 60}},               {rS, rB},   {rA}, {rc});
    // Like addicx, the two immediate AND rows record without an rc bit, so they carry the record
    // pseudo-fields. The immediate OR and XOR rows record nothing and have empty flags.
    ROW(andi,   "AND Immediate",             {{opcd, 28}},                          {rS, uimm}, {rA}, {recordFlagA, recordFlagB});
    ROW(andis,  "AND Immediate Shifted",     {{opcd, 29}},                          {rS, uimm}, {rA}, {recordFlagA, recordFlagB});
    ROW(cntlzw, "Count Leading Zeroes Word", {{opcd, 31}, {xo1, 26}, {_16_20, 0}},  {rS},       {rA}, {rc});
    ROW(eqv,    "Equivalent",                {{opcd, 31}, {xo1, 284}},              {rS, rB},   {rA}, {rc});
    ROW(extsb,  "Extend Sign Byte",          {{opcd, 31}, {xo1, 954}, {_16_20, 0}}, {rS},       {rA}, {rc});
    ROW(extsh,  "Extend Sign Half Word",     {{opcd, 31}, {xo1, 922}, {_16_20, 0}}, {rS},       {rA}, {rc});
    ROW(nand,   "NAND",                      {{opcd, 31}, {xo1, 476}},              {rS, rB},   {rA}, {rc});
    ROW(nor,    "NOR",                       {{opcd, 31}, {xo1, 124}},              {rS, rB},   {rA}, {rc});
    ROW(or_,    "OR",                        {{opcd, 31}, {xo1, 444}},              {rS, rB},   {rA}, {rc});
    ROW(orc,    "OR with Complement",        {{opcd, 31}, {xo1, 412}},              {rS, rB},   {rA}, {rc});
    // The usual no-operation is this row with all operands zero: 24 << 26 is 0x60000000, which
    // prints as "ori rA=r0 rS=r0 uimm=0x0".
    ROW(ori,    "OR Immediate",              {{opcd, 24}},                          {rS, uimm}, {rA}, {});
    ROW(oris,   "OR Immediate Shifted",      {{opcd, 25}},                          {rS, uimm}, {rA}, {});
    ROW(xor_,   "XOR",                       {{opcd, 31}, {xo1, 316}},              {rS, rB},   {rA}, {rc});
    ROW(xori,   "XOR Immediate",             {{opcd, 26}},                          {rS, uimm}, {rA}, {});
    ROW(xoris,  "XOR Immediate Shifted",     {{opcd, 27}},                          {rS, uimm}, {rA}, {});
    // Integer rotate
    ROW(rlwimi, "Rotate Left Word Immediate then Mask Insert",   {{opcd, 20}}, {rS, rA, sh, mb, me}, {rA}, {rc});
    // rA is only written here, since bits outside the mask become zero. The insert form above
    // keeps rA's old bits there, so it lists rA as read too, and decodeWord still prints it once.
    ROW(rlwinm, "Rotate Left Word Immediate then AND with Mask", {{opcd, 21}}, {rS, sh, mb, me},     {rA}, {rc});
    // The rotate amount comes from a register, and rB takes the bits that sh has in the two
    // immediate forms.
    ROW(rlwnm,  "Rotate Left Word then AND with Mask",           {{opcd, 23}}, {rS, rB, mb, me},     {rA}, {rc});
    // Integer shift
    ROW(slw,   "Shift Left Word",                       {{opcd, 31}, {xo1, 24}},  {rS, rB}, {rA},        {rc});
    // The arithmetic right shifts also write the carry, which tells whether a negative value lost
    // any 1 bits. The logical shifts slw and srw leave it alone, so their write lists have no
    // xerCA.
    ROW(sraw,  "Shift Right Arithmetic Word",           {{opcd, 31}, {xo1, 792}}, {rS, rB}, {rA, xerCA}, {rc});
    ROW(srawi, "Shift Right Arithmetic Word Immediate", {{opcd, 31}, {xo1, 824}}, {rS, sh}, {rA, xerCA}, {rc});
    ROW(srw,   "Shift Right Word",                      {{opcd, 31}, {xo1, 536}}, {rS, rB}, {rA},        {rc});
    // Floating-point arithmetic
    ROW(fadd,    "Floating Add",                             {{opcd, 63}, {xo4, 21}, {_21_25, 0}},              {frA, frB},      {frD, fpscr1, fpscr3},         {frc});
    // Single and double forms share their xo4 and differ in the opcode: fadds is 0xEC00002A and
    // fadd 0xFC00002A, both with 21 << 1 at the low end. xo4 is just five bits wide, so the frC
    // place in bits 21 to 25 has to be pinned separately when it is unused.
    ROW(fadds,   "Floating Add Single",                      {{opcd, 59}, {xo4, 21}, {_21_25, 0}},              {frA, frB},      {frD, fpscr1, fpscr3},         {frc});
    ROW(fdiv,    "Floating Divide",                          {{opcd, 63}, {xo4, 18}, {_21_25, 0}},              {frA, frB},      {frD, fpscr4, fpscr2, fpscr3}, {frc});
    ROW(fdivs,   "Floating Divide Single",                   {{opcd, 59}, {xo4, 18}, {_21_25, 0}},              {frA, frB},      {frD},                         {frc});
    // The second factor of a multiply is in frC, not frB, so it is the frB place that must be
    // zero. In add, subtract and divide it is the other way round.
    ROW(fmul,    "Floating Multiply",                        {{opcd, 63}, {xo4, 25}, {_16_20, 0}},              {frA, frC},      {frD},                         {frc});
    ROW(fmuls,   "Floating Multiply Single",                 {{opcd, 59}, {xo4, 25}, {_16_20, 0}},              {frA, frC},      {frD},                         {frc});
    // With frB as the only source, both the frA and the frC places are pinned, which makes four
    // conditions in all.
    ROW(fres,    "Floating Reciprocal Estimate Single",      {{opcd, 59}, {xo4, 24}, {_11_15, 0}, {_21_25, 0}}, {frB},           {frD},                         {frc});
    ROW(frsqrte, "Floating Reciprocal Square Root Estimate", {{opcd, 63}, {xo4, 26}, {_11_15, 0}, {_21_25, 0}}, {frB},           {frD},                         {frc});
    ROW(fsub,    "Floating Sub",                             {{opcd, 63}, {xo4, 20}, {_21_25, 0}},              {frA, frB},      {frD},                         {frc});
    ROW(fsubs,   "Floating Sub Single",                      {{opcd, 59}, {xo4, 20}, {_21_25, 0}},              {frA, frB},      {frD},                         {frc});
    // All three source places are in use, so nothing is left to pin and two conditions are enough.
    ROW(fsel,    "Floating Select",                          {{opcd, 63}, {xo4, 23}},                           {frA, frB, frC}, {frD},                         {frc});
    // Floating-point multiply-add
    ROW(fmadd,   "Floating Multiply-Add",                 {{opcd, 63}, {xo4, 29}}, {frA, frB, frC}, {frD}, {rc});
    // The operation is frA * frC + frB. Operands print in list order, frA, frB, frC, whereas
    // assembler syntax puts frC before frB.
    ROW(fmadds,  "Floating Multiply-Add Single",          {{opcd, 59}, {xo4, 29}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fmsub,   "Floating Multiply-Sub",                 {{opcd, 63}, {xo4, 28}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fmsubs,  "Floating Multiply-Sub Single",          {{opcd, 59}, {xo4, 28}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fnmadd,  "Floating Negative Multiply-Add",        {{opcd, 63}, {xo4, 31}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fnmadds, "Floating Negative Multiply-Add Single", {{opcd, 59}, {xo4, 31}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fnmsub,  "Floating Negative Multiply-Sub",        {{opcd, 63}, {xo4, 30}}, {frA, frB, frC}, {frD}, {rc});
    ROW(fnmsubs, "Floating Negative Multiply-Sub Single", {{opcd, 59}, {xo4, 30}}, {frA, frB, frC}, {frD}, {rc});
    // Floating-point rounding and conversion
    ROW(fctiw,  "Floating Convert to Integer Word",                        {{opcd, 63}, {xo1, 14}, {_11_15, 0}}, {frB}, {frD}, {rc});
    // Opcode 63 is tested both by xo4 and by xo1, whose low five bits are the same bits as xo4.
    // The rows do not collide because the xo1 values under this opcode end in 0, 6, 7, 8, 12, 14
    // or 15, while its xo4 values run from 18 to 31. Check a new row against both sets.
    ROW(fctiwz, "Floating Convert to Integer Word with Round toward Zero", {{opcd, 63}, {xo1, 15}, {_11_15, 0}}, {frB}, {frD}, {rc});
    ROW(frsp,   "Floating Round to Single",                                {{opcd, 63}, {xo1, 12}, {_11_15, 0}}, {frB}, {frD}, {rc});
    // Floating-point compare
    ROW(fcmpo, "Floating Compare Ordered",   {{opcd, 63}, {xo1, 32}, {_9_10, 0}, {_31, 0}}, {frA, frB}, {crfD}, {});
    // crfD fills only three of the five bits of its place, so the two after it are pinned, as is
    // bit 31, because a compare has no record form.
    ROW(fcmpu, "Floating Compare Unordered", {{opcd, 63}, {xo1, 0}, {_9_10, 0}, {_31, 0}},  {frA, frB}, {crfD}, {});
    // Floating-point status and control
    ROW(mcrfs,  "", {{opcd, 63}, {xo1, 64}, {_9_10, 0}, {_14_15, 0}, {_16_20, 0}, {_31, 0}}, {crfS},    {crfD}, {});
    ROW(mffs,   "", {{opcd, 63}, {xo1, 583}, {_11_15, 0}, {_16_20, 0}},                      {},        {frD},  {rc});
    // The single bits on either side of the mask fm are reserved and pinned. As a mask, fm prints
    // in hex.
    ROW(mtfsf,  "", {{opcd, 63}, {xo1, 711}, {_6, 0}, {_15, 0}},                             {fm, frB}, {},     {rc});
    // The immediate is listed under flags, so decodeWord prints it last, after crfD. It is not
    // among the operand styles and therefore comes out in decimal, while rc only adds the ".".
    ROW(mtfsfi, "", {{opcd, 63}, {xo1, 134}, {_9_10, 0}, {_11_15, 0}, {_20, 0}},             {},        {crfD}, {rc, imm});
    // Integer loads
    ROW(lbz,   "Load Byte and Zero",                           {{opcd, 34}},                       {rA, d},  {rD},     {});
    // The update form also writes the address back to rA, so rA is in both lists. It prints once,
    // at its place in the write list: 0x8C830001 gives "lbzu rD=r4 rA=r3 d=1".
    ROW(lbzu,  "Load Byte and Zero with Update",               {{opcd, 35}},                       {rA, d},  {rD, rA}, {});
    ROW(lbzx,  "Load Byte and Zero Indexed",                   {{opcd, 31}, {xo1, 87}, {_31, 0}},  {rA, rB}, {rD},     {});
    // The indexed update form has the xo1 of the plain indexed form plus 32, here 87 + 32 = 119.
    // This holds for each such pair in the integer and floating-point load and store rows, which
    // makes a mistyped value easy to spot.
    ROW(lbzux, "Load Byte and Zero with Update Indexed",       {{opcd, 31}, {xo1, 119}, {_31, 0}}, {rA, rB}, {rD, rA}, {});
    ROW(lha,   "Load Half Word Algebraic",                     {{opcd, 42}},                       {rA, d},  {rD},     {});
    // In the displacement forms the update variant is the next opcode, 43 after 42. The same step
    // separates the pairs in the other displacement loads and stores.
    ROW(lhau,  "Load Half Word Algebraic with Update",         {{opcd, 43}},                       {rA, d},  {rD, rA}, {});
    ROW(lhax,  "Load Half Word Algebraic Indexed",             {{opcd, 31}, {xo1, 343}, {_31, 0}}, {rA, rB}, {rD},     {});
    ROW(lhaux, "Load Half Word Algebraic with Update Indexed", {{opcd, 31}, {xo1, 375}, {_31, 0}}, {rA, rB}, {rD, rA}, {});
    ROW(lhz,   "Load Half Word and Zero",                      {{opcd, 40}},                       {rA, d},  {rD},     {});
    ROW(lhzu,  "Load Half Word and Zero with Update",          {{opcd, 41}},                       {rA, d},  {rD, rA}, {});
    ROW(lhzx,  "Load Half Word and Zero Indexed",              {{opcd, 31}, {xo1, 279}, {_31, 0}}, {rA, rB}, {rD},     {});
    ROW(lhzux, "Load Half Word and Zero with Update Indexed",  {{opcd, 31}, {xo1, 311}, {_31, 0}}, {rA, rB}, {rD, rA}, {});
    ROW(lwz,   "Load Word and Zero",                           {{opcd, 32}},                       {rA, d},  {rD},     {});
    ROW(lwzu,  "Load Word and Zero with Update",               {{opcd, 33}},                       {rA, d},  {rD, rA}, {});
    ROW(lwzx,  "Load Word and Zero Indexed",                   {{opcd, 31}, {xo1, 23}, {_31, 0}},  {rA, rB}, {rD},     {});
    ROW(lwzux, "Load Word and Zero with Update Indexed",       {{opcd, 31}, {xo1, 55}, {_31, 0}},  {rA, rB}, {rD, rA}, {});
    // Integer stores
    ROW(stb,   "Store Byte",                          {{opcd, 38}},                       {rS, rA, d},  {},   {});
    // A store reads its data register, so the plain form writes no register and its write list is
    // empty. The update form writes rA alone, which moves rA to the front of the printed operands.
    ROW(stbu,  "Store Byte with Update",              {{opcd, 39}},                       {rS, rA, d},  {rA}, {});
    ROW(stbx,  "Store Byte Indexed",                  {{opcd, 31}, {xo1, 215}, {_31, 0}}, {rS, rA, rB}, {},   {});
    ROW(stbux, "Store Byte with Update Indexed",      {{opcd, 31}, {xo1, 247}, {_31, 0}}, {rS, rA, rB}, {rA}, {});
    ROW(sth,   "Store Half Word",                     {{opcd, 44}},                       {rS, rA, d},  {},   {});
    ROW(sthu,  "Store Half Word with Update",         {{opcd, 45}},                       {rS, rA, d},  {rA}, {});
    ROW(sthx,  "Store Half Word Indexed",             {{opcd, 31}, {xo1, 407}, {_31, 0}}, {rS, rA, rB}, {},   {});
    ROW(sthux, "Store Half Word with Update Indexed", {{opcd, 31}, {xo1, 439}, {_31, 0}}, {rS, rA, rB}, {rA}, {});
    ROW(stw,   "Store Word",                          {{opcd, 36}},                       {rS, rA, d},  {},   {});
    // The usual stack frame push shows the effect: 0x9421FFF0 prints as "stwu rA=r1 rS=r1 d=-16",
    // with the written rA before rS and the 16-bit displacement sign-extended.
    ROW(stwu,  "Store Word with Update",              {{opcd, 37}},                       {rS, rA, d},  {rA}, {});
    ROW(stwx,  "Store Word Indexed",                  {{opcd, 31}, {xo1, 151}, {_31, 0}}, {rS, rA, rB}, {},   {});
    ROW(stwux, "Store Word with Update Indexed",      {{opcd, 31}, {xo1, 183}, {_31, 0}}, {rS, rA, rB}, {rA}, {});
    // Byte-reversed loads and stores
    ROW(lhbrx,  "Load Half Word Byte-Reverse Indexed",  {{opcd, 31}, {xo1, 790}, {_31, 0}}, {rA, rB},     {rD}, {});
    ROW(lwbrx,  "Load Word Byte-Reverse Indexed",       {{opcd, 31}, {xo1, 534}, {_31, 0}}, {rA, rB},     {rD}, {});
    ROW(sthbrx, "Store Half Word Byte-Reverse Indexed", {{opcd, 31}, {xo1, 918}, {_31, 0}}, {rS, rA, rB}, {},   {});
    ROW(stwbrx, "Store Word Byte-Reverse Indexed",      {{opcd, 31}, {xo1, 662}, {_31, 0}}, {rS, rA, rB}, {},   {});
    // Load and store multiple
    ROW(lmw,  "Load Multiple Words",  {{opcd, 46}}, {rA, d},     {rD}, {});
    // rS names only the first register of a run that goes on to r31. The lists hold fields rather
    // than registers, so whoever needs the full set must derive it from the number in rS; the same
    // goes for rD in lmw.
    ROW(stmw, "Store Multiple Words", {{opcd, 47}}, {rS, rA, d}, {},   {});
    // Load and store string
    ROW(lswi,  "Load String Word Immediate",  {{opcd, 31}, {xo1, 597}, {_31, 0}}, {rA, nb},     {rD}, {});
    ROW(lswx,  "Load String Word Indexed",    {{opcd, 31}, {xo1, 533}, {_31, 0}}, {rA, rB},     {rD}, {});
    // nb takes the place of rB and prints as its raw bits. The architecture reads a count of 0 as
    // 32 bytes, but it is still shown as nb=0.
    ROW(stswi, "Store String Word Immediate", {{opcd, 31}, {xo1, 725}, {_31, 0}}, {rS, rA, nb}, {},   {});
    ROW(stswx, "Store String Word Indexed",   {{opcd, 31}, {xo1, 661}, {_31, 0}}, {rS, rA, rB}, {},   {});
    // Memory synchronisation
    ROW(eieio, "Enforce In-Order Execution of I/O", {{opcd, 31}, {xo1, 854}, {_6_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {},           {},            {});
    // With no operands, all 32 bits are pinned and exactly one word matches, 0x4C00012C. Its xo1
    // of 150 is also that of stwcx; the opcode, 19 against 31, keeps the two apart.
    ROW(isync, "Instruction Synchronise",           {{opcd, 19}, {xo1, 150}, {_6_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {},           {},            {});
    ROW(lwarx, "Load Word and Reserve Indexed",     {{opcd, 31}, {xo1, 20}, {_31, 0}},                                        {rA, rB},     {rD, reserve}, {});
    // Bit 31 is pinned to one because it belongs to the instruction and is not an option. That is
    // why rc is not among the flags and the name prints without a ".". The base word is
    // 0x7C00012D.
    ROW(stwcx, "Store Word Conditional Indexed",    {{opcd, 31}, {xo1, 150}, {_31, 1}},                                       {rS, rA, rB}, {reserve},     {});
    ROW(sync,  "Synchronise",                       {{opcd, 31}, {xo1, 598}, {_6_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {},           {},            {});
    // Floating-point loads
    ROW(lfd,   "Load Floating-Point Double",                     {{opcd, 50}},                       {rA, d},  {frD},     {});
    ROW(lfdu,  "Load Floating-Point Double with Update",         {{opcd, 51}},                       {rA, d},  {frD, rA}, {});
    ROW(lfdx,  "Load Floating-Point Double Indexed",             {{opcd, 31}, {xo1, 599}, {_31, 0}}, {rA, rB}, {frD},     {});
    ROW(lfdux, "Load Floating-Point Double with Update Indexed", {{opcd, 31}, {xo1, 631}, {_31, 0}}, {rA, rB}, {frD, rA}, {});
    ROW(lfs,   "Load Floating-Point Single",                     {{opcd, 48}},                       {rA, d},  {frD},     {});
    ROW(lfsu,  "Load Floating-Point Single with Update",         {{opcd, 49}},                       {rA, d},  {frD, rA}, {});
    ROW(lfsx,  "Load Floating-Point Single Indexed",             {{opcd, 31}, {xo1, 535}, {_31, 0}}, {rA, rB}, {frD},     {});
    ROW(lfsux, "Load Floating-Point Single with Update Indexed", {{opcd, 31}, {xo1, 567}, {_31, 0}}, {rA, rB}, {frD, rA}, {});
    // Floating-point stores
    ROW(stfd,   "Store Floating-Point Double",                     {{opcd, 54}},                       {frS, rA, d},  {},   {});
    ROW(stfdu,  "Store Floating-Point Double with Update",         {{opcd, 55}},                       {frS, rA, d},  {rA}, {});
    ROW(stfdx,  "Store Floating-Point Double Indexed",             {{opcd, 31}, {xo1, 727}, {_31, 0}}, {frS, rA, rB}, {},   {});
    ROW(stfdux, "Store Floating-Point Double with Update Indexed", {{opcd, 31}, {xo1, 759}, {_31, 0}}, {frS, rA, rB}, {rA}, {});
    // Stores the low 32 bits of the register as they are, with no conversion, which is how the
    // result of fctiw or fctiwz reaches memory.
    ROW(stfiwx, "Store Floating-Point as Integer Word Indexed",    {{opcd, 31}, {xo1, 983}, {_31, 0}}, {frS, rA, rB}, {},   {});
    ROW(stfs,   "Store Floating-Point Single",                     {{opcd, 52}},                       {frS, rA, d},  {},   {});
    ROW(stfsu,  "Store Floating-Point Single with Update",         {{opcd, 53}},                       {frS, rA, d},  {rA}, {});
    ROW(stfsx,  "Store Floating-Point Single Indexed",             {{opcd, 31}, {xo1, 663}, {_31, 0}}, {frS, rA, rB}, {},   {});
    ROW(stfsux, "Store Floating-Point Single with Update Indexed", {{opcd, 31}, {xo1, 695}, {_31, 0}}, {frS, rA, rB}, {rA}, {});
    // Floating-point moves
    ROW(fabs,  "Floating Absolute Value",          {{opcd, 63}, {xo1, 264}, {_11_15, 0}}, {frB}, {frD}, {rc});
    ROW(fmr,   "Floating Move Register",           {{opcd, 63}, {xo1, 72}, {_11_15, 0}},  {frB}, {frD}, {rc});
    ROW(fnabs, "Floating Negative Absolute Value", {{opcd, 63}, {xo1, 136}, {_11_15, 0}}, {frB}, {frD}, {rc});
    ROW(fneg,  "Floating Negate",                  {{opcd, 63}, {xo1, 40}, {_11_15, 0}},  {frB}, {frD}, {rc});
    // Branches
    ROW(b,     "Branch",                    {{opcd, 18}},                          {li},      {},   {aa, lk});
    // bd is the raw field, which counts words, so a branch 16 bytes ahead shows as 4: 0x41820010
    // prints as "bc bo=12 bi=2 bd=4". bo comes first because it is in the write list. With both
    // option bits set the name becomes "bcla".
    ROW(bc,    "Branch Conditional",        {{opcd, 16}},                          {bi, bd},  {bo}, {aa, lk});
    ROW(bcctr, "Branch Conditional to CTR", {{opcd, 19}, {xo1, 528}, {_16_20, 0}}, {bi, ctr}, {bo}, {lk});
    // The target comes from the link register, a pseudo-field that is not printed. The common
    // return, 0x4E800020, gives "bclr bo=20 bi=0". There is no aa option here or in bcctr, as the
    // target is not a displacement.
    ROW(bclr,  "Branch Conditional to LR",  {{opcd, 19}, {xo1, 16}, {_16_20, 0}},  {bi, lr},  {bo}, {lk});
    // Condition register logical
    ROW(crand,  "Condition Register AND",                 {{opcd, 19}, {xo1, 257}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    // These operands are single bits of the condition register, numbered 0 to 31, and print in
    // decimal. A bit's number is four times its CR field plus its place there, so the equal bit of
    // cr7 is 4 * 7 + 2 = 30.
    ROW(crandc, "Condition Register AND with Complement", {{opcd, 19}, {xo1, 129}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    ROW(creqv,  "Condition Register Equivalent",          {{opcd, 19}, {xo1, 289}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    ROW(crnand, "Condition Register NAND",                {{opcd, 19}, {xo1, 225}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    ROW(crnor,  "Condition Register NOR",                 {{opcd, 19}, {xo1, 33}, {_31, 0}},  {crbA, crbB}, {crbD}, {});
    ROW(cror,   "Condition Register OR",                  {{opcd, 19}, {xo1, 449}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    ROW(crorc,  "Condition Register OR with Complement",  {{opcd, 19}, {xo1, 417}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    ROW(crxor,  "Condition Register XOR",                 {{opcd, 19}, {xo1, 193}, {_31, 0}}, {crbA, crbB}, {crbD}, {});
    // Condition register field move
    ROW(mcrf, "Move Condition Register Field", {{opcd, 19}, {xo1, 0}, {_9_10, 0}, {_14_15, 0}, {_16_20, 0}, {_31, 0}}, {crfS}, {crfD}, {});
    // System linkage
    ROW(rfi, "",        {{opcd, 19}, {xo1, 50}, {_6_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {},    {}, {});
    // Bit 30 is pinned to one and the other bits after the opcode to zero, so only 0x44000002
    // matches.
    ROW(sc,  "Syscall", {{opcd, 17}, {_6_10, 0}, {_11_15, 0}, {_16_29, 0}, {_30, 1}, {_31, 0}},  {},    {}, {});
    // One condition suffices, as opcode 1 has no other row. Its operand kcn is among the fields
    // that print in hex.
    ROW(kc,  "krncall", {{opcd, 1}},                                                             {kcn}, {}, {});
    // Traps
    ROW(tw,  "", {{opcd, 31}, {xo1, 4}, {_31, 0}}, {to, rA, rB},   {}, {});
    // to selects which comparison results trap and prints in decimal; 31 selects all of them, so
    // that the trap is unconditional.
    ROW(twi, "", {{opcd, 3}},                      {to, rA, simm}, {}, {});
    // Processor control
    ROW(mcrxr, "Move to Condition Register from XERO", {{opcd, 31}, {xo1, 512}, {_9_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {xer}, {crfD}, {});
    ROW(mfcr,  "Move from Condition Register",         {{opcd, 31}, {xo1, 19}, {_11_15, 0}, {_16_20, 0}, {_31, 0}},              {},    {rD},   {});
    ROW(mfmsr, "Move from Machine State Register",     {{opcd, 31}, {xo1, 83}, {_11_15, 0}, {_16_20, 0}, {_31, 0}},              {},    {rD},   {});
    // The encoding holds the two five-bit halves of the register number exchanged, and the field
    // is printed as it stands. The link register, number 8, is therefore 8 << 5 = 256: 0x7C0802A6
    // prints as "mfspr rD=r0 spr=256".
    ROW(mfspr, "Move from Special Purpose Register",   {{opcd, 31}, {xo1, 339}, {_31, 0}},                                       {spr}, {rD},   {});
    // tbr has its halves exchanged like spr. The lower time base, register 268, is encoded as (12
    // << 5) + 8 = 392, and that is the number printed.
    ROW(mftb,  "Move from Time Base Register",         {{opcd, 31}, {xo1, 371}, {_31, 0}},                                       {tbr}, {rD},   {});
    // crm has one bit for each of the eight CR fields, with a reserved bit pinned on either side.
    // It is what the instruction writes, so it prints first: 0x7C6FF120 gives "mtcrf crm=0xff
    // rS=r3".
    ROW(mtcrf, "Move to Condition Register Fields",    {{opcd, 31}, {xo1, 144}, {_11, 0}, {_20, 0}, {_31, 0}},                   {rS},  {crm},  {});
    ROW(mtmsr, "Move to Machine State Register",       {{opcd, 31}, {xo1, 146}, {_11_15, 0}, {_16_20, 0}, {_31, 0}},             {rS},  {},     {});
    // The special register is the destination, so spr is in the write list and prints before rS.
    ROW(mtspr, "Move to Special Purpose Register",     {{opcd, 31}, {xo1, 467}, {_31, 0}},                                       {rS},  {spr},  {});
    // Cache management
    ROW(dcbf,   "", {{opcd, 31}, {xo1, 86}, {_6_10, 0}, {_31, 0}},   {rA, rB}, {}, {});
    ROW(dcbi,   "", {{opcd, 31}, {xo1, 470}, {_6_10, 0}, {_31, 0}},  {rA, rB}, {}, {});
    ROW(dcbst,  "", {{opcd, 31}, {xo1, 54}, {_6_10, 0}, {_31, 0}},   {rA, rB}, {}, {});
    ROW(dcbt,   "", {{opcd, 31}, {xo1, 278}, {_6_10, 0}, {_31, 0}},  {rA, rB}, {}, {});
    ROW(dcbtst, "", {{opcd, 31}, {xo1, 246}, {_6_10, 0}, {_31, 0}},  {rA, rB}, {}, {});
    // The cache instructions use just an address, the sum of rA and rB, so the place of the data
    // register is pinned to zero. They change no register, which leaves the write list empty.
    ROW(dcbz,   "", {{opcd, 31}, {xo1, 1014}, {_6_10, 0}, {_31, 0}}, {rA, rB}, {}, {});
    ROW(icbi,   "", {{opcd, 31}, {xo1, 982}, {_6_10, 0}, {_31, 0}},  {rA, rB}, {}, {});
    // Shares every condition with dcbz except the opcode, 4 instead of 31.
    ROW(dcbz_l, "", {{opcd, 4}, {xo1, 1014}, {_6_10, 0}, {_31, 0}},  {rA, rB}, {}, {});
    // Segment registers
    ROW(mfsr,   "Move from Segment Register",          {{opcd, 31}, {xo1, 595}, {_11, 0}, {_16_20, 0}, {_31, 0}}, {sr},     {rD}, {});
    // mfsr names the segment register in the word itself. Here the top four bits of rB choose it
    // at run time, so it cannot be told from the word.
    ROW(mfsrin, "Move from Segment Register Indirect", {{opcd, 31}, {xo1, 659}, {_11_15, 0}, {_31, 0}},           {rB},     {rD}, {});
    ROW(mtsr,   "Move to Segment Register",            {{opcd, 31}, {xo1, 210}, {_11, 0}, {_16_20, 0}, {_31, 0}}, {rD, sr}, {},   {});
    ROW(mtsrin, "Move to Segment Register Indirect",   {{opcd, 31}, {xo1, 242}, {_11_15, 0}, {_31, 0}},           {rD, rB}, {},   {});
    // Lookaside buffer management
    ROW(tlbie,   "", {{opcd, 31}, {xo1, 306}, {_6_10, 0}, {_11_15, 0}, {_31, 0}},              {rB}, {}, {});
    ROW(tlbsync, "", {{opcd, 31}, {xo1, 566}, {_6_10, 0}, {_11_15, 0}, {_16_20, 0}, {_31, 0}}, {},   {}, {});
    // External control
    ROW(eciwx, "", {{opcd, 31}, {xo1, 310}, {_31, 0}}, {rA, rB}, {rD}, {});
    ROW(ecowx, "", {{opcd, 31}, {xo1, 438}, {_31, 0}}, {rA, rB}, {rD}, {});
    // Paired-single loads and stores
    ROW(psq_l,    "Paired Single Load",                      {{opcd, 56}},                     {rA, qd}, {frD}, {w, i});
    ROW(psq_lu,   "Paired Single Load with Update",          {{opcd, 57}},                     {rA, qd}, {frD}, {w, i});
    // In the displacement forms w, i and the 12-bit qd share the low 16 bits. Here rB occupies
    // part of them, so the same two options move to other bits and need fields of their own, qw
    // and qi. xo3 is six bits wide to leave room for them.
    ROW(psq_lx,   "Paired Single Load Indexed",              {{opcd, 4}, {xo3, 6}, {_31, 0}},  {rA, rB}, {frD}, {qw, qi});
    ROW(psq_lux,  "Paired Single Load with Update Indexed",  {{opcd, 4}, {xo3, 38}, {_31, 0}}, {rA, rB}, {frD}, {qw, qi});
    ROW(psq_st,   "Paired Single Store",                     {{opcd, 60}},                     {rA, qd}, {frD}, {w, i});
    ROW(psq_stu,  "Paired Single Store with Update",         {{opcd, 61}},                     {rA, qd}, {frD}, {w, i});
    ROW(psq_stx,  "Paired Single Store Indexed",             {{opcd, 4}, {xo3, 7}, {_31, 0}},  {rA, rB}, {frS}, {qw, qi});
    ROW(psq_stux, "Paired Single Store with Update Indexed", {{opcd, 4}, {xo3, 39}, {_31, 0}}, {rA, rB}, {frS}, {qw, qi});
    // Paired-single arithmetic, moves, compares and merges
    ROW(ps_add,     "Paired Single Add",                             {{opcd, 4}, {xo4, 21}, {_21_25, 0}},              {frA, frB},      {frD, fpscr},  {rc});
    // The paired-single rows take the xo4 of the matching scalar instruction, here the 18 of fdiv,
    // under opcode 4. The same is true of their sign and move rows with xo1, such as 264 for both
    // fabs and ps_abs.
    ROW(ps_div,     "Paired Single Divide",                          {{opcd, 4}, {xo4, 18}, {_21_25, 0}},              {frA, frB},      {frD, fpscr},  {rc});
    ROW(ps_mul,     "Paired Single Multiply",                        {{opcd, 4}, {xo4, 25}, {_16_20, 0}},              {frA, frC},      {frD, fpscr},  {rc});
    ROW(ps_sub,     "Paired Single Subtract",                        {{opcd, 4}, {xo4, 20}, {_21_25, 0}},              {frA, frB},      {frD, fpscr},  {rc});
    ROW(ps_abs,     "Paired Single Absolute",                        {{opcd, 4}, {xo1, 264}, {_11_15, 0}},             {frB},           {frD},         {rc});
    ROW(ps_nabs,    "Paired Single Negate Absolute",                 {{opcd, 4}, {xo1, 136}, {_11_15, 0}},             {frB},           {frD},         {rc});
    ROW(ps_neg,     "Paired Single Negate",                          {{opcd, 4}, {xo1, 40}, {_11_15, 0}},              {frB},           {frD},         {rc});
    // Select, like the sign, move and merge rows, leaves the floating-point status alone, so fpscr
    // is not listed. The arithmetic and compare rows do list it.
    ROW(ps_sel,     "Paired Single Select",                          {{opcd, 4}, {xo4, 23}},                           {frA, frB, frC}, {frD},         {rc});
    ROW(ps_res,     "Paired Single Reciprocal",                      {{opcd, 4}, {xo4, 24}, {_11_15, 0}, {_21_25, 0}}, {frB},           {frD, fpscr},  {rc});
    ROW(ps_rsqrte,  "Paired Single Reciprocal Square Root Estimate", {{opcd, 4}, {xo4, 26}, {_11_15, 0}, {_21_25, 0}}, {frB},           {frD, fpscr},  {rc});
    ROW(ps_msub,    "Paired Single Multiply and Subtract",           {{opcd, 4}, {xo4, 28}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_madd,    "Paired Single Multiply and Add",                {{opcd, 4}, {xo4, 29}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_nmsub,   "Paired Single Negate Multiply and Subtract",    {{opcd, 4}, {xo4, 30}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_nmadd,   "Paired Single Negate Multiply and Add",         {{opcd, 4}, {xo4, 31}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_mr,      "Paired Single Move Register",                   {{opcd, 4}, {xo1, 72}, {_11_15, 0}},              {frB},           {frD},         {rc});
    ROW(ps_sum0,    "Paired Single Sum High",                        {{opcd, 4}, {xo4, 10}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_sum1,    "Paired Single Sum Low",                         {{opcd, 4}, {xo4, 11}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    // The final digit tells which half of frC multiplies both halves of frA: 0 the high one, 1 the
    // low one. As in ps_mul there is no frB, so its place is pinned.
    ROW(ps_muls0,   "Paired Single Multiply Scalar High",            {{opcd, 4}, {xo4, 12}, {_16_20, 0}},              {frA, frC},      {frD, fpscr},  {rc});
    ROW(ps_muls1,   "Paired Single Multiply Scalar Low",             {{opcd, 4}, {xo4, 13}, {_16_20, 0}},              {frA, frC},      {frD, fpscr},  {rc});
    ROW(ps_madds0,  "Paired Single Multiply and Add Scalar High",    {{opcd, 4}, {xo4, 14}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_madds1,  "Paired Single Multiply and Add Scalar Low",     {{opcd, 4}, {xo4, 15}},                           {frA, frB, frC}, {frD, fpscr},  {rc});
    ROW(ps_cmpu0,   "Paired Single Compare Unordered High",          {{opcd, 4}, {xo1, 0}, {_9_10, 0}, {_31, 0}},      {frA, frB},      {crfD, fpscr}, {});
    ROW(ps_cmpo0,   "Paired Single Compare Ordered High",            {{opcd, 4}, {xo1, 32}, {_9_10, 0}, {_31, 0}},     {frA, frB},      {crfD, fpscr}, {});
    // The four compares are laid out regularly: 32 more in xo1 makes the compare ordered, and 64
    // more moves it to the low half, giving 0, 32, 64 and 96.
    ROW(ps_cmpu1,   "Paired Single Compare Unordered Low",           {{opcd, 4}, {xo1, 64}, {_9_10, 0}, {_31, 0}},     {frA, frB},      {crfD, fpscr}, {});
    ROW(ps_cmpo1,   "Paired Single Compare Ordered Low",             {{opcd, 4}, {xo1, 96}, {_9_10, 0}, {_31, 0}},     {frA, frB},      {crfD, fpscr}, {});
    ROW(ps_merge00, "Paired Single Merge High",                      {{opcd, 4}, {xo1, 528}},                          {frA, frB},      {frD},         {rc});
    // The two digits give the half taken from frA and then from frB, and xo1 follows them as 528 +
    // 64 * first + 32 * second, so 01 is 560.
    ROW(ps_merge01, "Paired Single Merge Direct",                    {{opcd, 4}, {xo1, 560}},                          {frA, frB},      {frD},         {rc});
    ROW(ps_merge10, "Paired Single Merge Swapped",                   {{opcd, 4}, {xo1, 592}},                          {frA, frB},      {frD},         {rc});
    // Opcode 4 is tested by xo1, xo3 and xo4, which overlap in the word. Its rows stay apart
    // because their low five opcode bits differ by kind: 0, 8, 16 or 22 for xo1, 6 or 7 for xo3,
    // and 10 to 15 or 18 and above for xo4. A new row has to respect that, or rely on the longer
    // condition list winning.
    ROW(ps_merge11, "Paired Single Merge Low",                       {{opcd, 4}, {xo1, 624}},                          {frA, frB},      {frD},         {rc});
    // clang-format on

    // Simplified mnemonics. spr values are register numbers as written (8 is LR,
    // 9 is CTR), without the half-swap of the encoding; mr demands rS == rB.
    // clang-format off
    addAlias(table, "mr",    InstructionID::or_,   {{rS, rB, 0}});
    // The 8 here is not what readField returns for the same register, which is 256. Code that
    // tests an spr alias against a word must exchange the halves of the field first.
    addAlias(table, "mflr",  InstructionID::mfspr, {{spr, invalid, 8}});
    addAlias(table, "mfctr", InstructionID::mfspr, {{spr, invalid, 9}});
    addAlias(table, "mtlr",  InstructionID::mtspr, {{spr, invalid, 8}});
    addAlias(table, "mtctr", InstructionID::mtspr, {{spr, invalid, 9}});
    // bo 12 branches when the chosen bit is set and 4 when it is clear; bi 0 to 3 are less,
    // greater, equal and summary overflow in cr0. Decoding does not consult the aliases, so
    // instructionText shows such a word as "bc".
    addAlias(table, "blt",   InstructionID::bc,    {{bo, invalid, 12}, {bi, invalid, 0}});
    // Less or equal is expressed as "not greater": bo 4 with the greater bit, bi 1. bge and bne
    // negate their opposites in the same way.
    addAlias(table, "ble",   InstructionID::bc,    {{bo, invalid, 4},  {bi, invalid, 1}});
    // The condition is on the whole of bi, so the alias stands for a test of cr0 alone. The same
    // branch on cr7 has bi 30 and does not meet it.
    addAlias(table, "beq",   InstructionID::bc,    {{bo, invalid, 12}, {bi, invalid, 2}});
    addAlias(table, "bge",   InstructionID::bc,    {{bo, invalid, 4},  {bi, invalid, 0}});
    addAlias(table, "bgt",   InstructionID::bc,    {{bo, invalid, 12}, {bi, invalid, 1}});
    addAlias(table, "bne",   InstructionID::bc,    {{bo, invalid, 4},  {bi, invalid, 2}});
    addAlias(table, "bso",   InstructionID::bc,    {{bo, invalid, 12}, {bi, invalid, 3}});
    addAlias(table, "bns",   InstructionID::bc,    {{bo, invalid, 4},  {bi, invalid, 3}});
    // clang-format on

    return table;
}

#undef ROW

// Returns a message for the first bad condition, or an empty string when all are sound. Rows and
// aliases share it; owner is the name the message starts with.
std::string findConditionFault(const std::string& owner, const std::vector<InstructionOpcode>& conditions)
{
    for (const InstructionOpcode& condition : conditions)
    {
        // This has to come first: a field without bits has a value mask of 0, so a condition on it
        // with the value 0 would pass the range test below.
        if (!isBitField(condition.field))
        {
            return owner + ": a condition tests a field without bits";
        }
        // Two kinds of condition are told apart here. One that compares two fields needs bits in
        // the second as well and a value of 0, as in mr's {rS, rB, 0}. One that compares with a
        // constant needs a value within the width: a ten-bit xo1 allows up to 1023, so 1014 passes
        // and 1024 would not.
        if (condition.otherField != InstructionField::invalid
                ? !isBitField(condition.otherField) || condition.value != 0
                : condition.value > fieldValueMask(condition.field))
        {
            return owner + ": the value " + std::to_string(condition.value) + " does not fit " +
                   std::string{fieldName(condition.field)};
        }
    }
    return {};
}

} // namespace

const InstructionTable& instructionTable()
{
    // A function's static is built once, by the first caller, while any other waits.
    static const InstructionTable table = makeInstructionTable();
    // The reference is good until the program ends. The decode tree and each DecodedWord keep
    // pointers to these rows, so the rows must stay where they are.
    return table;
}

// Checks the row count, then each row, then the aliases, and stops at the first fault. An empty
// string means the table is sound. decodeTree depends on that before it builds, because
// buildDecodeTree uses condition values as indexes without testing them.
std::string findTableFault(const InstructionTable& table)
{
    if (table.rows.size() != instructionCount)
    {
        return std::to_string(table.rows.size()) + " rows instead of " + std::to_string(instructionCount);
    }
    for (uint32_t index = 0; index < table.rows.size(); ++index)
    {
        const InstructionInfo& row = table.rows[index];
        // Together with the count above, this proves that each id occurs exactly once and that
        // rows[id] is the row of that id.
        if (static_cast<uint32_t>(row.id) != index)
        {
            return row.name + ": listed at " + std::to_string(index) + ", not in id order";
        }
        // The empty test guards the access to element 0, and a row without conditions would get no
        // slot in the tree. With opcd first in all rows, the root has a single entry, so a lookup
        // goes straight to the rows of one opcode.
        if (row.opcodes.empty() || row.opcodes[0].field != InstructionField::opcd)
        {
            return row.name + ": the first condition must test opcd";
        }
        if (std::string fault = findConditionFault(row.name, row.opcodes); !fault.empty())
        {
            return fault;
        }
    }
    for (const InstructionAlias& alias : table.aliases)
    {
        // An alias refers to its row by id, which serves as an index, so it must lie below the row
        // count. The enumerator count itself, 221, is rejected here.
        if (static_cast<uint32_t>(alias.id) >= table.rows.size())
        {
            return alias.name + ": no such row";
        }
        if (std::string fault = findConditionFault(alias.name, alias.opcodes); !fault.empty())
        {
            return fault;
        }
    }
    return {};
}

// Gives the row's word with every free field at zero. For add, 31 << 26 is 0x7C000000 and 266 << 1
// is 0x214, together 0x7C000214. Conditions that pin bits to zero add nothing.
uint32_t baseWord(const InstructionInfo& row)
{
    uint32_t word = 0;
    for (const InstructionOpcode& condition : row.opcodes)
    {
        // The value is not masked, so one too large for its field would spill into the
        // neighbouring bits; findTableFault rules that out for the built-in table. otherField can
        // be ignored because addRow sets it to invalid.
        word |= condition.value << fieldShift(condition.field);
    }
    return word;
}

} // namespace cpuprobe
