#pragma once

// Probability triplets to dosages, with optional hard calls and a per-marker summary.
void genoToAd();
