/*
 * Declares gwas(), which gives its caller no status to check.
 */
#pragma once

void gwas();
