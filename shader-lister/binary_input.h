// Standard input as raw bytes: a gsh container read through "-" must reach
// the reader unchanged, which on Windows needs the stream out of text mode.
#pragma once

namespace shader_lister
{

void useBinaryStandardInput();

} // namespace shader_lister
