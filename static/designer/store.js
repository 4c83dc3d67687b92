// The design outlives a page reload in the browser's local storage; edits can be undone.
const STORAGE_KEY = 'labeld.design';
const UNDO_DEPTH = 60;

export function loadDesign() {
  try {
    const text = window.localStorage.getItem(STORAGE_KEY);
    if (text === null) return null;
    const design = JSON.parse(text);
    return design !== null && typeof design === 'object' && Array.isArray(design.elements) ? design : null;
  } catch {
    return null;
  }
}

// Returns false when the browser refuses (storage full or disabled); the design still prints.
export function saveDesign(design) {
  try {
    window.localStorage.setItem(STORAGE_KEY, JSON.stringify(design));
    return true;
  } catch {
    return false;
  }
}

export class UndoHistory {
  constructor() {
    this.past = [];
    this.future = [];
    this.current = null;
  }

  // Records a state after an edit; an unchanged state records nothing.
  record(design) {
    const text = JSON.stringify(design);
    if (text === this.current) return;
    if (this.current !== null) this.past.push(this.current);
    if (this.past.length > UNDO_DEPTH) this.past.shift();
    this.current = text;
    this.future = [];
  }

  undo() {
    if (this.past.length === 0) return null;
    this.future.push(this.current);
    this.current = this.past.pop();
    return JSON.parse(this.current);
  }

  redo() {
    if (this.future.length === 0) return null;
    this.past.push(this.current);
    this.current = this.future.pop();
    return JSON.parse(this.current);
  }

  get canUndo() {
    return this.past.length > 0;
  }

  get canRedo() {
    return this.future.length > 0;
  }
}
