#pragma once
// The "ValidateResponse" process: inspects one recently offered file and blocks its holder
// when it floods the network with offers or offers what it cannot have.
void ValidateResponse();
