#pragma once
// Fills the journal window's hooks with the year-end commands, the extracts, the
// monthly balances and the search by amount.

namespace valmo {

void InstalaGanchosDiario();

} // namespace valmo
