// The page modules also load under Node for the tests: they look for
// `require` and `module` before using them.
declare function require(id: string): any;
declare var module: any;
