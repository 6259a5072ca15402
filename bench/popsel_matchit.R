# popsel_matchit.R CASES CONTROLS RATIO: nearest-neighbour matching of the same tables with MatchIt
# (propensity score by logistic regression, RATIO controls per case, without replacement), as
# bench/popsel.sh times it beside popsel. Columns typed M (texts) and D (categories) are factors,
# the others numbers; a missing number is set to its column's mean, a missing text is a level of
# its own (MatchIt takes no missing covariate). Prints the matched controls.
suppressPackageStartupMessages(library(MatchIt))
args <- commandArgs(TRUE)
ratio <- as.integer(args[3])
types <- toupper(scan(args[1], what = "", sep = "\t", skip = 1, nlines = 1, quiet = TRUE)[-1])
read <- function(path, skip) {
  read.table(path, sep = "\t", skip = skip, na.strings = "NA", colClasses = "character",
             comment.char = "", quote = "")
}
cases <- read(args[1], 2)
controls <- read(args[2], 0)
d <- rbind(cases, controls)
names(d) <- c("id", paste0("x", seq_along(types)))
for (k in seq_along(types)) {
  col <- d[[k + 1]]
  if (types[k] %in% c("M", "D")) {
    d[[k + 1]] <- addNA(factor(col), ifany = TRUE)
  } else {
    col <- as.numeric(col)
    col[is.na(col)] <- mean(col, na.rm = TRUE)
    d[[k + 1]] <- col
  }
}
d$treat <- rep(c(1L, 0L), c(nrow(cases), nrow(controls)))
f <- as.formula(paste("treat ~", paste(names(d)[2:(length(types) + 1)], collapse = " + ")))
m <- matchit(f, data = d, method = "nearest", distance = "glm", ratio = ratio)
cat("matched controls:", sum(m$weights > 0 & d$treat == 0), "\n")
