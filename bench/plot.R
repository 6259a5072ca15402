# plot.R: the reference for bench/plot.sh: qqman's manhattan() and qq() to PNG of a plink2 --glm
# table, at the size tarven -M plot draws by default (1600 x 800 and 800 x 800 pixels).
#   Rscript bench/plot.R TABLE OUT_PREFIX   prints the seconds of reading and of drawing
suppressMessages(library(qqman))
args <- commandArgs(trailingOnly = TRUE)
t0 <- proc.time()[["elapsed"]]
d <- read.delim(args[1], colClasses = c("character", "integer", "character", rep("NULL", 8), "numeric", "NULL"),
                col.names = c("CHR", "BP", "SNP", rep("x", 8), "P", "y"), comment.char = "")
d$CHR <- ifelse(d$CHR == "X", 23L, suppressWarnings(as.integer(d$CHR)))
t1 <- proc.time()[["elapsed"]]
png(paste0(args[2], ".manhattan.png"), width = 1600, height = 800)
manhattan(d)
invisible(dev.off())
png(paste0(args[2], ".qq.png"), width = 800, height = 800)
qq(d$P)
invisible(dev.off())
t2 <- proc.time()[["elapsed"]]
cat(sprintf("read %.2f s, draw %.2f s\n", t1 - t0, t2 - t1))
