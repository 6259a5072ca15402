/*
 * Declares the entry that scans a result table for association peaks.
 */
#pragma once

void peakScan3();
