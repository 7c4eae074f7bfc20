// The page's module records as the editor scripts see them: globals set by
// the scripts loaded before them (each file's own record is typed there).
declare var OCD: any;
declare var NRender: any;
declare var NCourse: any;
declare var NVector: any;
declare var NDesc: any;
declare var NMapView: any;
declare var NManager: any;
declare var NEditorStore: any;
