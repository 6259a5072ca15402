/*
 * Declares avgGen, which runs averagePerMarker on a file of triplets.
 */
#pragma once

void avgGen();
