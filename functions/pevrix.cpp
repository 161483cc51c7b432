// UDF entry points.
