C	1
A	1
